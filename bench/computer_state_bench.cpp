// computer_state for a folder whose log is full (bench/computer_state.sh): 3,000 events of 1, 10 and 50 KB
// each, against copying the same bytes into one string, which is as little as an answer holding the log can
// cost. Two figures per size: the command's answer, and that answer turned into the text the bridge hands
// to the page. Google Benchmark; the median of each way's repetitions, then the ratios of the medians.
// The command runs on the fake shell of the unit tests, so that nothing but the command is measured.
#include "computer/control_commands.h"
#include "computer/session_registry.h"
#include "support/fake_shell.h"
#include "webshell/core/bridge_envelope.h"
#include "webshell/core/json_text.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <unistd.h>

namespace {

constexpr int logged_events = 3000;
constexpr std::string_view folder = "/projects/state-bench";

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "computer_state_bench: %s\n", why.c_str());
    std::exit(1);
}

// An event of about `bytes` bytes as the relay stores it: a shell's output with escapes and text outside
// ASCII, keys in byte order.
std::string event_text(int number, std::size_t bytes, std::mt19937_64& random) {
    static constexpr std::string_view words[] = {
        "compiling", "src/main.cpp", "\xE2\x9C\x93", "warning:", "\\t", "\\\"quoted\\\"", "42", "\\n"};
    std::string text;
    while (text.size() < bytes) {
        text += words[random() % std::size(words)];
        text += ' ';
    }
    return R"({"id":"s)" + std::to_string(number % 7) + R"(","text":")" + text +
           R"(","type":"shell.output"})";
}

struct Fixture {
    std::unique_ptr<fake::FakeApp> app = fake::make_app();
    fake::FakeWindow* window = nullptr;
    std::filesystem::path data_home;

    Fixture() {
        data_home =
            std::filesystem::temp_directory_path() / ("computer-state-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(data_home);
        setenv("XDG_DATA_HOME", data_home.c_str(), 1);
        webshell::WindowSettings settings;
        settings.label = "computer";
        window = &app->add_window(settings);
        window->current_url = "app://localhost/computer.html";
    }
    ~Fixture() {
        std::error_code ignored;
        std::filesystem::remove_all(data_home, ignored);
    }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

// Fills the folder's log with events of about `bytes` each; answers their total size.
std::size_t fill_log(std::size_t bytes) {
    std::mt19937_64 random(bytes);
    std::size_t total = 0;
    auto sessions = kestmor::lock_sessions();
    auto& session = sessions->by_folder[std::string(folder)];
    session.log.clear();
    for (int number = 0; number < logged_events; ++number) {
        auto text = event_text(number, bytes, random);
        total += text.size();
        session.log.append("shell.output", std::move(text));
    }
    return total;
}

webshell::InvokeResult state() {
    return kestmor::computer_state(*fixture().app, *fixture().window, std::string(folder));
}

void state_answer(benchmark::State& run) {
    for (auto _ : run) {
        auto answer = state();
        benchmark::DoNotOptimize(answer);
    }
}

void state_bridge_text(benchmark::State& run) {
    for (auto _ : run) {
        auto text = webshell::bridge_reply(state());
        benchmark::DoNotOptimize(text);
    }
}

// The log's texts copied into one string, sized once: the least any answer holding them costs.
void copy_into_one_string(benchmark::State& run) {
    const auto texts = kestmor::lock_sessions()->by_folder.at(std::string(folder)).log.entries();
    for (auto _ : run) {
        std::size_t size = 0;
        for (const auto& text : texts) {
            size += text->size();
        }
        std::string joined;
        joined.reserve(size);
        for (const auto& text : texts) {
            joined += *text;
        }
        benchmark::DoNotOptimize(joined);
    }
}

// The answer must hold the log as it is stored, and be JSON.
void check_answer(std::size_t log_bytes) {
    const auto answer = state();
    if (!answer) {
        fail("computer_state failed: " + answer.error());
    }
    const auto reply = webshell::bridge_reply(answer);
    const auto value = nlohmann::json::parse(reply.text, nullptr, false);
    if (value.is_discarded() || value["log"].size() != std::size_t(logged_events)) {
        fail("the answer does not hold the log");
    }
    if (reply.text.size() < log_bytes) {
        fail("the answer is shorter than the log");
    }
}

class MedianReporter : public benchmark::ConsoleReporter {
public:
    MedianReporter() : ConsoleReporter(OO_None) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        std::vector<Run> medians;
        for (const auto& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                m_median_ms[run.run_name.function_name] = run.GetAdjustedRealTime();
                medians.push_back(run);
            }
        }
        ConsoleReporter::ReportRuns(medians);
    }

    double median(const std::string& name) const {
        const auto found = m_median_ms.find(name);
        return found == m_median_ms.end() ? 0.0 : found->second;
    }

private:
    std::map<std::string, double> m_median_ms;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    struct Size {
        const char* name;
        std::size_t bytes;
    };
    const Size sizes[] = {{"1KB", 1'000}, {"10KB", 10'000}, {"50KB", 50'000}};
    std::map<std::string, double> log_megabytes;
    for (const auto& size : sizes) {
        const auto log_bytes = fill_log(size.bytes);
        check_answer(log_bytes);
        log_megabytes[size.name] = double(log_bytes) / 1e6;
        const auto add = [&](const std::string& way, void (*function)(benchmark::State&)) {
            benchmark::RegisterBenchmark((way + "/" + size.name).c_str(), function)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(size.bytes >= 50'000 ? 3 : 10)
                ->Repetitions(9)
                ->ReportAggregatesOnly(true);
        };
        add("copy_into_one_string", copy_into_one_string);
        add("computer_state", state_answer);
        add("computer_state_bridge_text", state_bridge_text);
        benchmark::RunSpecifiedBenchmarks(&reporter);
        benchmark::ClearRegisteredBenchmarks();
    }
    std::printf(
        "\ncomputer_state: medians (ms) of %d events, ratios to the copy into one string (goal <= 1.5):\n",
        logged_events);
    for (const auto& size : sizes) {
        const double copy = reporter.median(std::string("copy_into_one_string/") + size.name);
        const double answer = reporter.median(std::string("computer_state/") + size.name);
        const double text = reporter.median(std::string("computer_state_bridge_text/") + size.name);
        if (copy <= 0) {
            continue;
        }
        std::printf(
            "  %-5s log %6.1f MB: copy %7.2f, computer_state %7.2f (%.2f x), with the bridge's text %7.2f "
            "(%.2f x)\n",
            size.name, log_megabytes[size.name], copy, answer, answer / copy, text, text / copy);
    }
    benchmark::Shutdown();
    return 0;
}
