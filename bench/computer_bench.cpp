// Benchmarks of the Computer window's host side in one real program: the program's dispatcher, session
// registry and relay, the stand-in agent of the build (KESTMOR_AGENT_SCRIPT) in a project folder of the
// bench's own, and a window labelled "computer" showing a bench page of the app's own origin.
//
// Usage: computer_bench relay [--rounds N] [--events N] [--warmup N]
//        computer_bench send [--rounds N]
//        computer_bench start [--rounds N]
//        computer_bench replay [--rounds N] [--warmup N]
//        computer_bench stream [--rounds N] [--warmup N] [--deltas N] [--bytes N]
//        computer_bench burst [--rounds N] [--warmup N] [--chunks N]
//        computer_bench live [--rounds N] [--warmup N] [--samples N]
//   relay  the page starts the agent and asks it, once a round, for a flood of small events, which it counts
//          through its hook until the flood's end; a GLib timeout on the main loop every 5 ms is the
//          heartbeat, and its largest gap over the round is the main loop's longest stall
//          (defaults: 10 rounds of 100,000 events, after 1 warm-up round)
//   send   a 40 MB computer_send (a prompt with eight pictures of 5 MB as base64 data URLs, just under the
//          message's limit) from its arguments' JSON text, as the command bridge gets it, to the line handed
//          to the agent's input, against simdjson's parser plus a sorted-key writer on the same text
//          (json_reference.h); the peak resident memory that each adds, until the agent has read the line
//          (default: 7 rounds)
//   start  computer_start (a restart) to its answer, which comes right after the "started" event, against
//          the login shell's probe of the search path alone, agent_search_path(), alternating (default: 9
//          rounds)
//   replay  the agent writes a transcript that fills the folder's log (3000 events); then, once a round,
//          the window loads the real Computer page and the plain page (pages/computer_plain.*), each
//          starting with that log, in alternating order. Per page: from the host handing the log over (the
//          answer of computer_state for the folder) to the end of the first frame whose feed holds the
//          transcript's last message at its end, and from the start of the page's load to the same end
//          (defaults: 7 rounds, after 1 warm-up round)
//   stream  once a round and page, as in replay but starting from the log of a fresh start, the agent
//          streams one answer of N "delta" events growing to BYTES characters through the relay; from the
//          first delta at the page's hook to the end of the first frame after "turn.completed" whose feed
//          holds the answer's last line at its end, with the longest gap between two animation frames
//          meanwhile (defaults: 5 rounds of 20,000 deltas growing to 200,000 characters, after 1 warm-up
//          round); and the web process's resident memory before the stream, after it and, for the Computer
//          page, after 10 s without work, in which the engine may give back what it took
//   burst  as stream, with one shell command's output of N "shell.output" events of one line each (a
//          build's log), from the first chunk at the page's hook to the end of the first frame after
//          "shell.end" whose feed holds its last line (defaults: 5 rounds of 10,000 chunks, after 1 warm-up)
//   live   the Computer page alone, from logs of 10, 300, 1,200 and 3,000 feed items after "ready": per
//          size, the cost of one live event (shell output, a note, a delta), its script's time and the
//          frame that draws it, median of N each; and one keystroke in the empty text area, after a
//          100,000-character word without spaces and after 100,000 characters of words (defaults: 5 rounds
//          of 15 samples, after 1 warm-up)
//   In replay, stream, burst and live the page is observed by a user script (pages/computer_observer.js):
//   the page itself is the program's own, unchanged.
// Prints one line per round and measure; ends 0 once measured, 1 when it could not measure, 2 on a bad
// command line.
#include "bench_handlers.h"
#include "computer/agent_program.h"
#include "computer/agent_search_path.h"
#include "computer/folders_file.h"
#include "computer/session_registry.h"
#include "config/embedded_page_table.h"
#include "control_mailbox.h"
#include "json_reference.h"
#include "lib/commands/invoke_dispatcher.h"
#include "lib/startup/run.h"
#include "page_observer.h"
#include "peak_memory.h"
#include "shared/app_state.h"
#include "shared/window_labels.h"
#include "web_process_memory.h"
#include "webshell/core/app_builder.h"
#include "webshell/core/json_text.h"
#include "webshell/core/shell_config.h"
#include "webshell/core/url.h"
#include "webshell/gtk/gtk_window.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <future>
#include <malloc.h>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    std::string mode;
    std::map<std::string, long, std::less<>> numbers;

    long number(std::string_view name) const { return numbers.find(name)->second; }
};

std::optional<Options> parse_options(const std::vector<std::string_view>& args) {
    if (args.empty()) {
        return std::nullopt;
    }
    Options options;
    options.mode = std::string(args[0]);
    if (options.mode == "relay") {
        options.numbers = {{"rounds", 10}, {"events", 100'000}, {"warmup", 1}};
    } else if (options.mode == "send") {
        options.numbers = {{"rounds", 7}};
    } else if (options.mode == "start") {
        options.numbers = {{"rounds", 9}};
    } else if (options.mode == "replay") {
        options.numbers = {{"rounds", 7}, {"warmup", 1}};
    } else if (options.mode == "stream") {
        options.numbers = {{"rounds", 5}, {"warmup", 1}, {"deltas", 20'000}, {"bytes", 200'000}};
    } else if (options.mode == "burst") {
        options.numbers = {{"rounds", 5}, {"warmup", 1}, {"chunks", 10'000}};
    } else if (options.mode == "live") {
        options.numbers = {{"rounds", 5}, {"warmup", 1}, {"samples", 15}};
    } else {
        return std::nullopt;
    }
    for (std::size_t index = 1; index < args.size(); index += 2) {
        if (!args[index].starts_with("--") || index + 1 >= args.size()) {
            return std::nullopt;
        }
        const auto found = options.numbers.find(args[index].substr(2));
        const auto text = args[index + 1];
        long value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (found == options.numbers.end() || error != std::errc() || end != text.data() + text.size() ||
            value < 0) {
            return std::nullopt;
        }
        found->second = value;
    }
    return options;
}

double ms_between(Clock::time_point start, Clock::time_point end) {
    return std::chrono::duration<double, std::milli>(end - start).count();
}

// The main loop's heartbeat: a timeout every 5 ms that keeps the largest gap between two of its runs.
class Heartbeat {
public:
    Heartbeat() { g_timeout_add(interval_ms, &Heartbeat::beat, this); }

    void reset() {
        m_last = Clock::now();
        m_largest_gap_ms = 0;
    }
    double largest_gap_ms() const { return m_largest_gap_ms; }

private:
    static constexpr guint interval_ms = 5;

    static gboolean beat(gpointer self) {
        auto& heartbeat = *static_cast<Heartbeat*>(self);
        const auto now = Clock::now();
        heartbeat.m_largest_gap_ms = std::max(heartbeat.m_largest_gap_ms, ms_between(heartbeat.m_last, now));
        heartbeat.m_last = now;
        return G_SOURCE_CONTINUE;
    }

    Clock::time_point m_last = Clock::now();
    double m_largest_gap_ms = 0;
};

// A prompt whose text asks the stand-in agent for one short echo, with eight pictures as base64 data URLs
// of random bytes, like compressed pictures; keys in the page's order, not sorted.
std::string large_send_arguments(const std::string& folder) {
    constexpr int pictures = 8;
    // As large as the limit of 40,000,000 bytes for the compact message allows.
    constexpr std::size_t picture_characters = 4'999'000;
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::mt19937_64 random(42);
    std::string folder_text;
    webshell::append_compact_json(nlohmann::json(folder), folder_text);
    std::string text =
        R"({"folder":)" + folder_text + R"(,"msg":{"type":"prompt","text":"/echo sent",)" + R"("images":[)";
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
    text += "]}}";
    text.shrink_to_fit();
    return text;
}

// How many events of the folder's current log contain `part`.
std::size_t logged_with(const std::string& folder, std::string_view part) {
    auto sessions = kestmor::lock_sessions();
    const auto found = sessions->by_folder.find(folder);
    if (found == sessions->by_folder.end()) {
        return 0;
    }
    return std::size_t(
        std::ranges::count_if(found->second.log.entries(), [part](const kestmor::EventLog::Text& event) {
            return event->find(part) != std::string::npos;
        }));
}

// Waits on the calling thread until the folder's log holds `count` events with `part`; false after 60 s.
bool wait_for_logged(const std::string& folder, std::string_view part, std::size_t count) {
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (logged_with(folder, part) < count) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Peak resident memory added by `work`, in KiB, with free memory handed back before it.
template <class Work>
std::optional<long> peak_increase_kib(Work work) {
    ::malloc_trim(0);
    if (!reset_peak_memory()) {
        return std::nullopt;
    }
    const auto before = read_resident_memory();
    work();
    const auto after = read_resident_memory();
    if (!before || !after) {
        return std::nullopt;
    }
    return after->peak_kib - before->current_kib;
}

// When the host last handed a folder's log to the page: the answer of computer_state for a folder, in
// milliseconds since the epoch, the clock that the page's performance.timeOrigin counts from.
class LogHandover {
public:
    void reset() {
        std::lock_guard lock(m_mutex);
        m_epoch_ms.reset();
    }
    // Keeps the first handover since the last reset.
    void note() {
        const double now =
            std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        std::lock_guard lock(m_mutex);
        if (!m_epoch_ms) {
            m_epoch_ms = now;
        }
    }
    std::optional<double> epoch_ms() {
        std::lock_guard lock(m_mutex);
        return m_epoch_ms;
    }

private:
    std::mutex m_mutex;
    std::optional<double> m_epoch_ms;
};

// The two pages that the replay and stream modes compare, in the window labelled "computer".
enum class ComparedPage { computer, plain };

// The last line of the stand-in agent's transcript and of its streamed answer (long_outputs.mjs).
constexpr std::string_view transcript_end = "Transcript complete.";
constexpr std::string_view stream_end = "Stream complete.";
constexpr std::string_view burst_end = "Burst complete.";
// The feed sizes of the live mode, in items.
constexpr std::size_t live_feed_sizes[] = {10, 300, 1200, 3000};
// How long the stream's page is left without work before its memory is read again.
constexpr auto settle_time = std::chrono::seconds(10);
// The stream's goal for the longest gap between two frames; longer gaps are counted.
constexpr int longest_frame_gap_goal_ms = 50;

// The bench's work on a thread of its own, so that the main loop runs freely meanwhile; the steps that the
// command bridge runs on the main thread are carried there.
class Driver {
public:
    Driver(webshell::App& app, Options options, std::string folder, ControlMailbox& mailbox,
           LogHandover& handover)
        : m_app(app), m_options(std::move(options)), m_folder(std::move(folder)), m_mailbox(mailbox),
          m_handover(handover) {}

    // Answers the exit status.
    int run() {
        try {
            if (!start_agent()) {
                return fail("the agent did not start");
            }
            if (m_options.mode == "replay" || m_options.mode == "stream" || m_options.mode == "burst") {
                return measure_pages();
            }
            if (m_options.mode == "live") {
                return measure_live();
            }
            return m_options.mode == "send" ? measure_send() : measure_start();
        } catch (const std::exception& error) {
            return fail(error.what());
        }
    }

private:
    int fail(const std::string& why) {
        std::fprintf(stderr, "computer_bench: %s\n", why.c_str());
        return 1;
    }

    // Calls a command from the Computer window on the main thread, as the bridge does; answers its result
    // and the time the dispatcher took, for a command that answers within the call.
    std::pair<webshell::InvokeResult, double>
    call(std::string command, std::function<nlohmann::json()> args,
         std::function<void(webshell::InvokeResult)> on_answer = {}) {
        auto outcome = m_app.main_thread().call<std::pair<webshell::InvokeResult, double>>(
            [&]() -> std::expected<std::pair<webshell::InvokeResult, double>, std::string> {
                auto answer = std::make_shared<std::optional<webshell::InvokeResult>>();
                const auto start = Clock::now();
                webshell::Invocation invocation{
                    .command = command,
                    .window = m_app.window(kestmor::computer_label),
                    .args = args(),
                    .reply = webshell::InvokeReply([answer, on_answer](webshell::InvokeResult result) {
                        if (on_answer) {
                            on_answer(result);
                        }
                        *answer = std::move(result);
                    }),
                };
                if (!kestmor::invoke_dispatcher(m_app, invocation)) {
                    return std::unexpected("unknown command " + command);
                }
                const double took = ms_between(start, Clock::now());
                return std::pair(answer->value_or(std::unexpected("no answer yet")), took);
            });
        if (!outcome) {
            throw std::runtime_error(outcome.error());
        }
        return *outcome;
    }

    bool start_agent() {
        std::promise<webshell::InvokeResult> answered;
        call(
            "computer_start",
            [&] {
                return nlohmann::json{{"folder", m_folder}};
            },
            [&](webshell::InvokeResult result) { answered.set_value(std::move(result)); });
        const auto result = answered.get_future().get();
        if (!result || *result != true) {
            throw std::runtime_error("the agent did not start: " +
                                     (result ? result->dump() : result.error()));
        }
        return wait_for_logged(m_folder, R"("type":"ready")", 1);
    }

    int measure_send() {
        const std::string text = large_send_arguments(m_folder);
        std::printf("send message_bytes %zu\n", text.size());
        for (long round = 1; round <= m_options.number("rounds"); ++round) {
            // Memory: from the text to the agent's answer, since the host may hold the line until the
            // agent has read it all. Time: the send alone, from the text to the line handed to the input.
            const auto host_kib = peak_increase_kib([&] {
                timed_send(text);
                wait_for_answer();
            });
            const double host_ms = timed_send(text);
            wait_for_answer();
            double reference_ms = 0;
            const auto reference_kib = peak_increase_kib([&] {
                simdjson::dom::parser parser;
                const auto start = Clock::now();
                const auto canonical = json_reference::canonical_text(parser, text);
                reference_ms = ms_between(start, Clock::now());
                if (!canonical) {
                    throw std::runtime_error("simdjson refuses the message");
                }
            });
            const auto start = Clock::now();
            const auto canonical = json_reference::canonical_text(m_kept_parser, text);
            const double reference_kept_ms = ms_between(start, Clock::now());
            if (!canonical) {
                return fail("simdjson refuses the message");
            }
            if (!host_kib || !reference_kib) {
                return fail("the kernel does not reset the peak resident size (/proc/self/clear_refs)");
            }
            std::printf("round %ld host_ms %.2f reference_ms %.2f reference_kept_parser_ms %.2f "
                        "host_peak_kib %ld reference_peak_kib %ld\n",
                        round, host_ms, reference_ms, reference_kept_ms, *host_kib, *reference_kib);
            std::fflush(stdout);
        }
        return 0;
    }

    // Waits until the agent has answered every message sent so far: it echoes each once read whole.
    void wait_for_answer() {
        if (!wait_for_logged(m_folder, R"("text":"sent")", m_sent)) {
            throw std::runtime_error("the agent did not answer the message");
        }
    }

    // One send whose time is taken alone: from the arguments' text to the line handed to the input.
    double timed_send(const std::string& text) {
        auto outcome = m_app.main_thread().call<double>([&]() -> std::expected<double, std::string> {
            const auto start = Clock::now();
            auto args = webshell::parse_json(std::string_view(text));
            if (!args) {
                return std::unexpected(args.error());
            }
            webshell::InvokeResult answer = std::unexpected("no answer");
            webshell::Invocation invocation{
                .command = "computer_send",
                .window = m_app.window(kestmor::computer_label),
                .args = std::move(*args),
                .reply = webshell::InvokeReply([&answer](webshell::InvokeResult result) { answer = result; }),
            };
            kestmor::invoke_dispatcher(m_app, invocation);
            const double took = ms_between(start, Clock::now());
            if (!answer) {
                return std::unexpected(answer.error());
            }
            ++m_sent;
            return took;
        });
        if (!outcome) {
            throw std::runtime_error("computer_send failed: " + outcome.error());
        }
        return *outcome;
    }

    int measure_start() {
        for (long round = 1; round <= m_options.number("rounds"); ++round) {
            std::promise<Clock::time_point> answered;
            std::atomic<bool> started = false;
            const auto start = Clock::now();
            call(
                "computer_start",
                [&] {
                    return nlohmann::json{{"folder", m_folder}, {"restart", true}};
                },
                [&](const webshell::InvokeResult& result) {
                    started = result && *result == true;
                    answered.set_value(Clock::now());
                });
            const double start_ms = ms_between(start, answered.get_future().get());
            if (!started) {
                return fail("a restart did not answer true");
            }
            // The next round begins once this agent runs, so that rounds do not overlap.
            if (!wait_for_logged(m_folder, R"("type":"ready")", 1)) {
                return fail("the restarted agent did not say it is ready");
            }
            const auto probe_start = Clock::now();
            const auto path = kestmor::agent_search_path();
            const double probe_ms = ms_between(probe_start, Clock::now());
            if (path.empty()) {
                return fail("the probe found no search path");
            }
            std::printf("round %ld start_ms %.2f probe_ms %.2f\n", round, start_ms, probe_ms);
            std::fflush(stdout);
        }
        return 0;
    }

    // Replay and stream: both pages once a round, in alternating order, each from the same log.
    int measure_pages() {
        const bool replay = m_options.mode == "replay";
        if (replay) {
            const auto logged = log_copy().size();
            if (logged >= kestmor::max_logged_events) {
                return fail("the log is full before the transcript");
            }
            send_prompt("/transcript " + std::to_string(kestmor::max_logged_events - logged));
            if (!wait_for_logged(m_folder, transcript_end, 1)) {
                return fail("the agent did not write its transcript");
            }
        }
        const auto log = log_copy();
        if (replay && log.size() != kestmor::max_logged_events) {
            return fail("the log holds " + std::to_string(log.size()) + " events, not " +
                        std::to_string(kestmor::max_logged_events));
        }
        std::printf("%s log_events %zu\n", m_options.mode.c_str(), log.size());
        std::fflush(stdout);
        for (long round = 1 - m_options.number("warmup"); round <= m_options.number("rounds"); ++round) {
            const auto first = round % 2 == 0 ? ComparedPage::plain : ComparedPage::computer;
            const auto second = first == ComparedPage::plain ? ComparedPage::computer : ComparedPage::plain;
            std::map<ComparedPage, std::string> figures;
            for (const auto page : {first, second}) {
                figures[page] = replay ? measure_replay(page, log) : measure_stream(page, log);
            }
            if (round > 0) {
                std::printf("round %ld %s %s\n", round, figures[ComparedPage::computer].c_str(),
                            figures[ComparedPage::plain].c_str());
                std::fflush(stdout);
            }
        }
        return 0;
    }

    kestmor::EventLog log_copy() {
        auto sessions = kestmor::lock_sessions();
        const auto found = sessions->by_folder.find(m_folder);
        if (found == sessions->by_folder.end()) {
            throw std::runtime_error("the folder has no session");
        }
        return found->second.log;
    }

    // Puts the folder's log back as it was, so that every page starts from the same one.
    void restore_log(const kestmor::EventLog& log) {
        auto sessions = kestmor::lock_sessions();
        const auto found = sessions->by_folder.find(m_folder);
        if (found == sessions->by_folder.end()) {
            throw std::runtime_error("the folder has no session");
        }
        found->second.log = log;
    }

    void send_prompt(const std::string& text) {
        call("computer_send", [&] {
            return nlohmann::json{{"folder", m_folder}, {"msg", {{"type", "prompt"}, {"text", text}}}};
        });
    }

    // Loads the page into the window, from the given log; `fragment` tells the observer what to measure. Each
    // load has a query of its own: a URL that differs from the shown one only in its fragment would just
    // scroll the shown document instead of loading a new one.
    void load(ComparedPage page, const kestmor::EventLog& log, const std::string& fragment = "") {
        restore_log(log);
        m_handover.reset();
        m_mailbox.clear();
        const auto url = webshell::parse_url(
            webshell::app_page_url(page == ComparedPage::computer ? "computer.html" : "computer_plain.html") +
            "?load=" + std::to_string(++m_loads) + fragment);
        if (!url) {
            throw std::runtime_error("no page URL: " + url.error());
        }
        const auto loaded = m_app.main_thread().call<bool>([&]() -> std::expected<bool, std::string> {
            const auto window = m_app.window(kestmor::computer_label);
            if (!window) {
                return std::unexpected("the window is gone");
            }
            if (auto navigated = window->navigate(*url); !navigated) {
                return std::unexpected(navigated.error());
            }
            return true;
        });
        if (!loaded) {
            throw std::runtime_error("the page could not be loaded: " + loaded.error());
        }
    }

    nlohmann::json wait_for_figures(ComparedPage page, std::chrono::seconds timeout) {
        const auto text = m_mailbox.wait_for("measured", timeout);
        if (!text) {
            throw std::runtime_error(
                std::string(page == ComparedPage::computer ? "the Computer" : "the plain") +
                " page was not measured in time");
        }
        return nlohmann::json::parse(*text);
    }

    static std::string prefix(ComparedPage page) {
        return page == ComparedPage::computer ? "page_" : "plain_";
    }

    std::string measure_replay(ComparedPage page, const kestmor::EventLog& log) {
        load(page, log);
        const auto figures = wait_for_figures(page, std::chrono::seconds(60));
        const auto handed = m_handover.epoch_ms();
        if (!handed) {
            throw std::runtime_error("the page did not ask for the folder's log");
        }
        const double replay_ms = figures.at("end_epoch_ms").get<double>() - *handed;
        const double drawing_ms =
            figures.at("end_epoch_ms").get<double>() - figures.at("frame_epoch_ms").get<double>();
        char line[240];
        std::snprintf(line, sizeof line,
                      "%1$sreplay_ms %2$.1f %1$sdrawing_ms %3$.1f %1$sload_ms %4$.1f %1$sweb_kib %5$ld",
                      prefix(page).c_str(), replay_ms, drawing_ms, figures.at("load_ms").get<double>(),
                      web_process_resident_kib().value_or(-1));
        return line;
    }

    // Stream and burst: the agent's events from the page's start, with the web process's memory around them.
    std::string measure_stream(ComparedPage page, const kestmor::EventLog& log) {
        load(page, log);
        if (!m_mailbox.wait_for("armed", std::chrono::seconds(60))) {
            throw std::runtime_error("the page did not draw its feed after its start");
        }
        const long before_kib = web_process_resident_kib().value_or(-1);
        const bool stream = m_options.mode == "stream";
        send_prompt(stream ? "/stream " + std::to_string(m_options.number("deltas")) + " " +
                                 std::to_string(m_options.number("bytes"))
                           : "/burst " + std::to_string(m_options.number("chunks")));
        const auto figures = wait_for_figures(page, std::chrono::seconds(600));
        const long after_kib = web_process_resident_kib().value_or(-1);
        long settled_kib = -1;
        if (stream && page == ComparedPage::computer) {
            std::this_thread::sleep_for(settle_time);
            settled_kib = web_process_resident_kib().value_or(-1);
        }
        char line[400];
        std::snprintf(line, sizeof line,
                      "%1$stotal_ms %2$.1f %1$slongest_gap_ms %3$.1f %1$slong_gaps %4$ld %1$sframes %5$ld "
                      "%1$sevents %6$ld %1$sweb_before_kib %7$ld %1$sweb_after_kib %8$ld "
                      "%1$sweb_settled_kib %9$ld",
                      prefix(page).c_str(), figures.at("total_ms").get<double>(),
                      figures.at("longest_gap_ms").get<double>(), figures.at("long_gaps").get<long>(),
                      figures.at("frames").get<long>(), figures.at("events").get<long>(), before_kib,
                      after_kib, settled_kib);
        return line;
    }

    // The feed items of the live mode's logs, one to three events each, in the order of a conversation.
    static std::vector<std::vector<nlohmann::json>> live_items(std::size_t count) {
        std::vector<std::vector<nlohmann::json>> items;
        for (std::size_t index = 0; index < count; ++index) {
            const auto n = std::to_string(index);
            switch (index % 4) {
            case 0:
                items.push_back({{{"type", "user"}, {"text", "Look at file_" + n + " and fix it."}}});
                break;
            case 1:
                items.push_back({{{"type", "message"},
                                  {"text", "I changed **file_" + n +
                                               "**:\n\n- one\n- two\n\n```js\nconst x = " + n + ";\n```"}}});
                break;
            case 2:
                items.push_back(
                    {{{"type", "tool.start"}, {"id", "t" + n}, {"label", "Read src/file_" + n}},
                     {{"type", "tool.end"}, {"id", "t" + n}, {"ok", true}, {"summary", "120 lines"}}});
                break;
            default:
                items.push_back({{{"type", "notice"}, {"text", "Saved file_" + n + "."}}});
            }
        }
        return items;
    }

    // Live: per round, the Computer page from a log of each size, and once for the keystrokes.
    int measure_live() {
        const auto base = log_copy();
        const auto items = live_items(live_feed_sizes[std::size(live_feed_sizes) - 1]);
        const auto log_of = [&](std::size_t size) {
            auto log = base;
            for (std::size_t index = 0; index < size; ++index) {
                for (const auto& event : items[index]) {
                    log.append(event.at("type").get<std::string>(), event.dump());
                }
            }
            return log;
        };
        for (long round = 1 - m_options.number("warmup"); round <= m_options.number("rounds"); ++round) {
            // One line a page, printed as soon as it is measured.
            const auto print = [round](const std::string& figures) {
                if (round > 0) {
                    std::printf("round %ld%s\n", round, figures.c_str());
                    std::fflush(stdout);
                }
            };
            const std::string samples = "&samples=" + std::to_string(m_options.number("samples"));
            for (const auto size : live_feed_sizes) {
                load(ComparedPage::computer, log_of(size), "#probe=events" + samples);
                const auto figures = wait_for_figures(ComparedPage::computer, std::chrono::seconds(900));
                std::string line;
                for (const char* kind : {"shell", "note", "delta"}) {
                    char part[80];
                    std::snprintf(part, sizeof part, " %s_ms_%zu %.2f", kind, size,
                                  figures.at(std::string(kind) + "_ms").get<double>());
                    line += part;
                }
                print(line);
            }
            load(ComparedPage::computer, log_of(live_feed_sizes[0]), "#probe=keys" + samples);
            const auto figures = wait_for_figures(ComparedPage::computer, std::chrono::seconds(3600));
            char part[160];
            std::snprintf(part, sizeof part, " key_empty_ms %.2f key_long_word_ms %.2f key_long_text_ms %.2f",
                          figures.at("key_empty_ms").get<double>(),
                          figures.at("key_long_word_ms").get<double>(),
                          figures.at("key_long_text_ms").get<double>());
            print(part);
        }
        return 0;
    }

    webshell::App& m_app;
    Options m_options;
    std::string m_folder;
    ControlMailbox& m_mailbox;
    LogHandover& m_handover;
    simdjson::dom::parser m_kept_parser;
    std::size_t m_sent = 0;
    long m_loads = 0;
};

// A project folder of the bench's own in its home, saved as the only entry of the folder list.
std::optional<std::string> make_project_folder() {
    const char* home = std::getenv("HOME");
    if (!home) {
        return std::nullopt;
    }
    std::error_code error;
    const auto folder = std::filesystem::path(home) / "computer-bench-project";
    std::filesystem::create_directories(folder, error);
    if (error) {
        return std::nullopt;
    }
    kestmor::save_folders({folder.string()});
    return folder.string();
}

} // namespace

int main(int argc, char** argv) {
    const auto options = parse_options(std::vector<std::string_view>(argv + 1, argv + argc));
    if (!options) {
        std::fprintf(stderr,
                     "usage: %s relay [--rounds N] [--events N] [--warmup N]\n"
                     "       %s send [--rounds N]\n"
                     "       %s start [--rounds N]\n"
                     "       %s replay [--rounds N] [--warmup N]\n"
                     "       %s stream [--rounds N] [--warmup N] [--deltas N] [--bytes N]\n"
                     "       %s burst [--rounds N] [--warmup N] [--chunks N]\n"
                     "       %s live [--rounds N] [--warmup N] [--samples N]\n",
                     argv[0], argv[0], argv[0], argv[0], argv[0], argv[0], argv[0]);
        return 2;
    }
    const auto folder = make_project_folder();
    if (!folder) {
        std::fprintf(stderr, "computer_bench: no project folder could be made in the home folder\n");
        return 1;
    }

    const bool observes_pages = options->mode == "replay" || options->mode == "stream" ||
                                options->mode == "burst" || options->mode == "live";
    ControlMailbox mailbox;
    LogHandover handover;
    webshell::AppBuilder builder;
    builder.emplace<kestmor::SharedAppState>();
    builder.invoke_handler([&handover](webshell::App& app, webshell::Invocation& invocation) {
        const auto* args = std::get_if<nlohmann::json>(&invocation.args);
        if (invocation.command == "computer_state" && args && args->is_object() && args->contains("folder") &&
            (*args)["folder"].is_string()) {
            auto inner = std::make_shared<webshell::InvokeReply>(std::move(invocation.reply));
            invocation.reply = webshell::InvokeReply([inner, &handover](webshell::InvokeResult result) {
                inner->answer(std::move(result));
                handover.note();
            });
        }
        return kestmor::invoke_dispatcher(app, invocation);
    });
    const auto& context =
        builder.emplace<kestmor::AppContext>(kestmor::build_context(kestmor::embedded_page_table()));

    std::unique_ptr<BenchHandlers> handlers;
    std::unique_ptr<Heartbeat> heartbeat;
    std::thread driver_thread;
    const auto on_control = [&](webshell::App& app, const std::string& kind,
                                const std::string& text) -> BenchHandlers::Answer {
        if (kind == "report" || kind == "error") {
            std::fwrite(text.data(), 1, text.size(), kind == "report" ? stdout : stderr);
            std::fputc('\n', kind == "report" ? stdout : stderr);
            std::fflush(stdout);
            app.exit(kind == "report" ? 0 : 1);
            return {};
        }
        if (kind == "ready" && options->mode != "relay") {
            driver_thread = std::thread([&app, &options, &folder, &mailbox, &handover] {
                Driver driver(app, *options, *folder, mailbox, handover);
                const int status = driver.run();
                app.main_thread().post_detached([&app, status] { app.exit(status); });
            });
            return {};
        }
        if (kind == "armed" || kind == "measured") {
            mailbox.post(kind, text);
            return {};
        }
        if (kind == "run-start") {
            heartbeat->reset();
            return {};
        }
        if (kind == "run-end") {
            return {true, std::to_string(heartbeat->largest_gap_ms())};
        }
        return {false, "unknown request " + kind};
    };
    builder.setup([&](webshell::App& app) -> std::expected<void, std::string> {
        app.manage(kestmor::agent_program_from_build_settings());
        webshell::WindowSettings settings;
        settings.label = std::string(kestmor::computer_label);
        settings.title = "Computer bench";
        settings.page = webshell::WindowPage::app(
            "computer_bench.html#mode=" + options->mode +
            "&rounds=" + std::to_string(options->number("rounds")) +
            (options->mode == "relay" ? "&events=" + std::to_string(options->number("events")) +
                                            "&warmup=" + std::to_string(options->number("warmup"))
                                      : ""));
        // The pages that are drawn get the Computer window's own size.
        settings.inner_size =
            observes_pages ? webshell::LogicalSize{1120, 780} : webshell::LogicalSize{480, 320};
        auto window = app.create_window(std::move(settings));
        if (!window) {
            return std::unexpected(window.error());
        }
        const auto gtk_window = std::dynamic_pointer_cast<webshell::gtk::GtkWebviewWindow>(*window);
        if (!gtk_window) {
            return std::unexpected("the window is not a GTK web-view window");
        }
        if (observes_pages) {
            const bool burst = options->mode == "burst";
            const auto marker = options->mode == "replay" ? transcript_end : burst ? burst_end : stream_end;
            const nlohmann::json observer_settings{{"mode", burst ? "stream" : options->mode},
                                                   {"marker", marker},
                                                   {"longGapMs", longest_frame_gap_goal_ms},
                                                   {"firstType", burst ? "shell.output" : "delta"},
                                                   {"lastType", burst ? "shell.end" : "turn.completed"}};
            if (!add_page_observer(gtk_window->web_view(), observer_settings.dump())) {
                return std::unexpected("the bench's pages hold no observer");
            }
        }
        heartbeat = std::make_unique<Heartbeat>();
        handlers = std::make_unique<BenchHandlers>(
            gtk_window->web_view(), [&app, on_control](const std::string& kind, const std::string& text) {
                return on_control(app, kind, text);
            });
        return {};
    });

    auto backend = webshell::make_backend();
    auto app = builder.build(*backend, kestmor::shell_config(context), {argv[0]});
    if (!app) {
        std::fprintf(stderr, "computer_bench: the application could not start: %s\n", app.error().c_str());
        return 1;
    }
    const int status = (*app)->run([](webshell::App&, const webshell::RunEvent&) {});
    if (driver_thread.joinable()) {
        driver_thread.join();
    }
    kestmor::stop_all_sessions();
    return status;
}
