// The host's JSON reading and writing (webshell/core/json_text.h) side by side with nlohmann's own reader
// and dump(), and with the reference of json_reference.h (simdjson's DOM parser plus a sorted-key writer),
// each way turning a text into its canonical compact text (bench/json_text.sh). Two workloads:
//   message  one 40 MB message of the Computer window: a prompt with eight pictures as base64 data URLs;
//   events   10,000 small agent events, each its own line, read and written one by one.
// Two modes:
//   speed    Google Benchmark, the median of each way's repetitions, then the ratios of the medians;
//   memory   the peak resident memory that reading and writing the message once adds, against the
//            message's size; run once per way, each in a fresh process.
// Every way must write the same bytes (checked before timing); it fails only when it cannot measure.
#include "json_reference.h"
#include "peak_memory.h"
#include "webshell/core/json_text.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Json = nlohmann::json;

constexpr int pictures = 8;
constexpr std::size_t picture_characters = 5'000'000;
constexpr int events = 10'000;

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "json_text_bench: %s\n", why.c_str());
    std::exit(1);
}

// A prompt with pictures as the page sends it (keys in the page's order, not sorted). Random base64,
// like the text of a compressed picture.
const std::string& computer_message() {
    static const std::string message = [] {
        constexpr std::string_view alphabet =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::mt19937_64 random(42);
        std::string text = R"({"type":"prompt","text":"Compare these screenshots.\nWhich \"Save\" button is )"
                           "\xE2\x80\x9C"
                           "primary"
                           "\xE2\x80\x9D"
                           R"(? Answer in a table.","images":[)";
        text.reserve(std::size_t(pictures) * (picture_characters + 32) + 256);
        for (int picture = 0; picture < pictures; ++picture) {
            text += picture == 0 ? "\"data:image/png;base64," : ",\"data:image/png;base64,";
            for (std::size_t character = 0; character < picture_characters; character += 8) {
                std::uint64_t bits = random();
                for (int index = 0; index < 8; ++index, bits >>= 6) {
                    text += alphabet[bits & 63];
                }
            }
            text += '"';
        }
        text += "]}";
        text.shrink_to_fit();
        return text;
    }();
    return message;
}

// A mix of the small events an agent streams: text deltas (most of them), tool calls with their input,
// tool results with escaped output, status and usage lines, now and then a result with a cost.
const std::vector<std::string>& agent_events() {
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> mix;
        std::mt19937 random(7);
        constexpr std::string_view words[] = {"the",          "file",         "build",       "passes",
                                              "now",          "\\n",          "caf\xC3\xA9", "\\\"quoted\\\"",
                                              "src/main.cpp", "\xE2\x9C\x93", "42",          "\\t"};
        const auto sentence = [&](int count) {
            std::string text;
            for (int word = 0; word < count; ++word) {
                text += word == 0 ? "" : " ";
                text += words[random() % std::size(words)];
            }
            return text;
        };
        for (int event = 0; event < events; ++event) {
            const std::string sequence = std::to_string(event);
            switch (random() % 10) {
            case 0:
                mix.push_back(
                    R"({"type":"tool_use","id":"toolu_)" + sequence +
                    R"(","name":"bash","input":{"command":"ls -la src && grep -rn \"TODO\" .","timeout":120000}})");
                break;
            case 1:
                mix.push_back(R"({"type":"tool_result","tool_use_id":"toolu_)" + sequence +
                              R"(","is_error":false,"content":")" + sentence(40) + R"("})");
                break;
            case 2:
                mix.push_back(R"({"type":"status","state":"thinking","usage":{"output_tokens":)" +
                              std::to_string(random() % 5000) + R"(,"input_tokens":)" +
                              std::to_string(random() % 200000) + R"(},"seq":)" + sequence + "}");
                break;
            case 3:
                mix.push_back(
                    R"({"type":"result","ok":true,"cost_usd":0.0)" + std::to_string(random() % 9999) +
                    R"(,"duration_ms":)" + std::to_string(random() % 100000) +
                    R"(,"session":"5f0c2a9d-e4b1-47a8-b3f6-0d9b2c4a1e7f","files":[],"error":null})");
                break;
            default:
                mix.push_back(R"({"type":"text_delta","seq":)" + sequence + R"(,"text":")" +
                              sentence(int(random() % 12) + 1) + R"("})");
            }
        }
        return mix;
    }();
    return lines;
}

std::size_t total_size(const std::vector<std::string>& texts) {
    std::size_t size = 0;
    for (const auto& text : texts) {
        size += text.size();
    }
    return size;
}

std::string in_place_copy(std::string_view text) {
    std::string copy;
    copy.reserve(text.size() + webshell::json_read_padding);
    copy.assign(text);
    return copy;
}

// The ways of turning one text into its canonical compact text that are compared.
std::string with_nlohmann(const std::string& text) {
    return Json::parse(text).dump();
}

std::string with_ours(std::string_view text) {
    auto value = webshell::parse_json(text);
    if (!value) {
        fail(value.error());
    }
    std::string out;
    webshell::append_compact_json(*value, out);
    return out;
}

std::string with_ours_in_place(const std::string& padded_text) {
    auto value = webshell::parse_json(padded_text);
    if (!value) {
        fail(value.error());
    }
    std::string out;
    webshell::append_compact_json(*value, out);
    return out;
}

std::string with_reference(simdjson::dom::parser& parser, std::string_view text) {
    auto out = json_reference::canonical_text(parser, text);
    if (!out) {
        fail("simdjson refused the text");
    }
    return std::move(*out);
}

std::string with_fresh_reference(std::string_view text) {
    simdjson::dom::parser parser;
    return with_reference(parser, text);
}

void check_all_agree(const std::string& text) {
    const std::string expected = with_nlohmann(text);
    simdjson::dom::parser parser;
    if (with_ours(text) != expected || with_ours_in_place(in_place_copy(text)) != expected ||
        with_reference(parser, text) != expected) {
        fail("the ways do not write the same text for " + text.substr(0, 60));
    }
}

void set_bytes(benchmark::State& state, std::size_t bytes_per_iteration) {
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes_per_iteration));
}

// The message: each way reads it and writes its canonical text once per iteration. simdjson's parser is
// made per message, as a program that does not keep a 40 MB parser's buffers between sends would; the
// kept-parser line shows what reusing them saves.
void message_nlohmann(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(with_nlohmann(computer_message()));
    }
    set_bytes(state, computer_message().size());
}
void message_ours(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(with_ours(computer_message()));
    }
    set_bytes(state, computer_message().size());
}
void message_ours_in_place(benchmark::State& state) {
    const std::string padded = in_place_copy(computer_message());
    for (auto _ : state) {
        benchmark::DoNotOptimize(with_ours_in_place(padded));
    }
    set_bytes(state, computer_message().size());
}
void message_reference(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(with_fresh_reference(computer_message()));
    }
    set_bytes(state, computer_message().size());
}
void message_reference_kept_parser(benchmark::State& state) {
    simdjson::dom::parser parser;
    for (auto _ : state) {
        benchmark::DoNotOptimize(with_reference(parser, computer_message()));
    }
    set_bytes(state, computer_message().size());
}

// The events: every line read and written on its own, as an agent's reader would.
void events_nlohmann(benchmark::State& state) {
    for (auto _ : state) {
        for (const auto& line : agent_events()) {
            benchmark::DoNotOptimize(with_nlohmann(line));
        }
    }
    set_bytes(state, total_size(agent_events()));
}
void events_ours(benchmark::State& state) {
    for (auto _ : state) {
        for (const auto& line : agent_events()) {
            benchmark::DoNotOptimize(with_ours(line));
        }
    }
    set_bytes(state, total_size(agent_events()));
}
void events_ours_in_place(benchmark::State& state) {
    std::vector<std::string> padded;
    for (const auto& line : agent_events()) {
        padded.push_back(in_place_copy(line));
    }
    for (auto _ : state) {
        for (const auto& line : padded) {
            benchmark::DoNotOptimize(with_ours_in_place(line));
        }
    }
    set_bytes(state, total_size(agent_events()));
}
void events_reference(benchmark::State& state) {
    for (auto _ : state) {
        for (const auto& line : agent_events()) {
            benchmark::DoNotOptimize(with_fresh_reference(line));
        }
    }
    set_bytes(state, total_size(agent_events()));
}
void events_reference_kept_parser(benchmark::State& state) {
    simdjson::dom::parser parser;
    for (auto _ : state) {
        for (const auto& line : agent_events()) {
            benchmark::DoNotOptimize(with_reference(parser, line));
        }
    }
    set_bytes(state, total_size(agent_events()));
}

// Shows only the median of every benchmark's repetitions, and keeps it to print the ratios at the end.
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

    // The message's goal is the host's: at most twice the reference's time.
    void print_ratios() const {
        std::printf("\nmedians (ms) and ratios:\n");
        for (const std::string workload : {"message", "events"}) {
            const auto median = [&](const std::string& way) {
                const auto found = m_median_ms.find(workload + "_" + way);
                return found == m_median_ms.end() ? 0.0 : found->second;
            };
            const double reference = median("reference");
            const double kept = median("reference_kept_parser");
            const double nlohmann = median("nlohmann");
            if (reference <= 0 || kept <= 0 || nlohmann <= 0) {
                continue;
            }
            std::printf("  %-8s nlohmann %.2f, reference %.2f, reference with a kept parser %.2f\n",
                        workload.c_str(), nlohmann, reference, kept);
            for (const std::string way : {"ours", "ours_in_place"}) {
                if (const double ours = median(way); ours > 0) {
                    std::printf("  %-8s %-13s %.2f: / reference %.2f%s, / reference with a kept parser %.2f, "
                                "/ nlohmann %.3f\n",
                                workload.c_str(), way.c_str(), ours, ours / reference,
                                workload == "message" ? " (goal <= 2)" : "", ours / kept, ours / nlohmann);
                }
            }
        }
    }

private:
    std::map<std::string, double> m_median_ms;
};

int run_speed(int argc, char** argv) {
    std::printf("json_text: message %.1f MB (%d pictures), events %d lines, %.2f MB\n",
                double(computer_message().size()) / 1e6, pictures, events,
                double(total_size(agent_events())) / 1e6);
    check_all_agree(computer_message());
    for (const auto& line : agent_events()) {
        check_all_agree(line);
    }

    // One message per iteration, the 10,000 events five times; the median of the repetitions is what counts.
    const auto add = [](const char* name, void (*function)(benchmark::State&), int iterations,
                        int repetitions) {
        benchmark::RegisterBenchmark(name, function)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(iterations)
            ->Repetitions(repetitions)
            ->ReportAggregatesOnly(true);
    };
    add("message_nlohmann", message_nlohmann, 1, 5);
    add("message_ours", message_ours, 1, 11);
    add("message_ours_in_place", message_ours_in_place, 1, 11);
    add("message_reference", message_reference, 1, 11);
    add("message_reference_kept_parser", message_reference_kept_parser, 1, 11);
    add("events_nlohmann", events_nlohmann, 5, 11);
    add("events_ours", events_ours, 5, 11);
    add("events_ours_in_place", events_ours_in_place, 5, 11);
    add("events_reference", events_reference, 5, 11);
    add("events_reference_kept_parser", events_reference_kept_parser, 5, 11);

    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    benchmark::Shutdown();
    return 0;
}

// Reads and writes the message once in this process and reports how far the resident peak rose above
// what the process held just before (the message itself included, the result freed after the peak).
int run_memory(std::string_view way) {
    const std::map<std::string_view, std::function<std::string(const std::string&)>> ways = {
        {"nlohmann", with_nlohmann},
        {"ours", [](const std::string& text) { return with_ours(std::string_view(text)); }},
        {"ours_in_place", with_ours_in_place},
        {"reference", [](const std::string& text) { return with_fresh_reference(text); }},
    };
    const auto found = ways.find(way);
    if (found == ways.end()) {
        fail("no way named " + std::string(way));
    }
    const std::string message =
        way == "ours_in_place" ? in_place_copy(computer_message()) : std::string(computer_message());
    const auto before = read_resident_memory();
    if (!before) {
        fail("cannot read /proc/self/status");
    }
    const bool reset = reset_peak_memory();
    const long baseline_kib = reset ? before->current_kib : before->peak_kib;
    std::size_t written = found->second(message).size();
    const auto after = read_resident_memory();
    if (!after) {
        fail("cannot read /proc/self/status");
    }
    const double extra = double(after->peak_kib - baseline_kib) * 1024;
    std::printf(
        "json_memory %-14s message %.1f MB, written %.1f MB; peak extra %.1f MB = %.2f x the message%s\n",
        std::string(way).c_str(), double(message.size()) / 1e6, double(written) / 1e6, extra / 1e6,
        extra / double(message.size()), reset ? "" : " (peak not reset: an upper bound)");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "speed";
    if (mode == "speed") {
        return run_speed(argc - 1, argv + 1);
    }
    if (mode == "memory" && argc > 2) {
        return run_memory(argv[2]);
    }
    std::fprintf(
        stderr,
        "usage: json_text_bench speed [BENCHMARK FLAGS] | memory nlohmann|ours|ours_in_place|reference\n");
    return 2;
}
