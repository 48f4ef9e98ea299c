// Benchmarks of the command bridge in one real web view: the program's own bridge script, grant table and
// command dispatcher answer a local page of the app's own origin in a window labelled "quick", and bare
// script message handlers of WebKit (bench_handlers.h) sit beside them in the same view.
//
// Usage: bridge_bench roundtrip [--rounds N] [--calls N] [--warmup N]
//        bridge_bench submit [--repeats N] [--warmup N]
//   roundtrip  awaited quick_info calls through window.__kestmorIpc.invoke against awaited calls of the bare
//              echo handler, alternating in rounds (defaults: 50 rounds of 200 calls each way, after 2
//              warm-up rounds)
//   submit     quick_submit with eight PNG data URLs of about 2.4 MB each; around every call the host
//              resets its peak resident size just before and reads it once the call has answered
//              (defaults: 3 calls, no warm-up: the first is the process's first large message)
// Prints the page's report on standard output, one figure a line. Ends 0 once the page has reported, 1 when
// the page or a call failed, 2 on a bad command line.
#include "bench_handlers.h"
#include "config/embedded_page_table.h"
#include "lib/commands/invoke_dispatcher.h"
#include "lib/startup/run.h"
#include "process_cpu.h"
#include "shared/app_state.h"
#include "shared/window_labels.h"
#include "submit_meter.h"
#include "webshell/core/app_builder.h"
#include "webshell/gtk/gtk_window.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Options {
    std::string page;
    // The page's settings, as its URL fragment.
    std::string fragment;
};

bool whole_number(std::string_view text) {
    unsigned long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

std::optional<Options> parse_options(const std::vector<std::string_view>& args) {
    if (args.empty()) {
        return std::nullopt;
    }
    Options options;
    std::vector<std::string_view> known;
    if (args[0] == "roundtrip") {
        options.page = "roundtrip.html";
        known = {"rounds", "calls", "warmup"};
    } else if (args[0] == "submit") {
        options.page = "submit.html";
        known = {"repeats", "warmup"};
    } else {
        return std::nullopt;
    }
    for (std::size_t index = 1; index < args.size(); index += 2) {
        const auto flag = args[index];
        if (!flag.starts_with("--") || index + 1 >= args.size() || !whole_number(args[index + 1])) {
            return std::nullopt;
        }
        const auto name = flag.substr(2);
        if (std::ranges::find(known, name) == known.end()) {
            return std::nullopt;
        }
        if (!options.fragment.empty()) {
            options.fragment += '&';
        }
        options.fragment.append(name).append("=").append(args[index + 1]);
    }
    return options;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    const auto options = parse_options(args);
    if (!options) {
        std::fprintf(stderr,
                     "usage: %s roundtrip [--rounds N] [--calls N] [--warmup N]\n"
                     "       %s submit [--repeats N] [--warmup N]\n",
                     argv[0], argv[0]);
        return 2;
    }

    webshell::AppBuilder builder;
    builder.emplace<kestmor::SharedAppState>();
    builder.invoke_handler(kestmor::invoke_dispatcher);
    // The program's own configuration (content security policy, grant table) with the bench's pages.
    const auto& context =
        builder.emplace<kestmor::AppContext>(kestmor::build_context(kestmor::embedded_page_table()));

    std::unique_ptr<BenchHandlers> handlers;
    // Made with the window, once the toolkit is up.
    std::unique_ptr<SubmitMeter> meter;
    long long run_start_us = 0;
    const auto on_control = [&meter, &run_start_us](webshell::App& app, const std::string& kind,
                                                    const std::string& text) -> BenchHandlers::Answer {
        if (kind == "report") {
            std::fwrite(text.data(), 1, text.size(), stdout);
            std::fputc('\n', stdout);
            std::fflush(stdout);
            app.exit(0);
            return {};
        }
        if (kind == "error") {
            std::fprintf(stderr, "bridge_bench: the page failed: %s\n", text.c_str());
            app.exit(1);
            return {};
        }
        if (kind == "run-start") {
            run_start_us = process_cpu_us();
            return {};
        }
        if (kind == "run-end") {
            return {true, std::to_string(process_cpu_us() - run_start_us)};
        }
        if (kind == "arm" && meter) {
            return meter->arm(app);
        }
        if (kind == "measure" && meter) {
            return meter->measure(app, text);
        }
        return {false, "unknown request " + kind};
    };
    builder.setup([&](webshell::App& app) -> std::expected<void, std::string> {
        webshell::WindowSettings settings;
        settings.label = std::string(kestmor::quick_label);
        settings.title = "Bridge bench";
        settings.page = webshell::WindowPage::app(options->page + "#" + options->fragment);
        settings.inner_size = {480, 320};
        auto window = app.create_window(std::move(settings));
        if (!window) {
            return std::unexpected(window.error());
        }
        const auto gtk_window = std::dynamic_pointer_cast<webshell::gtk::GtkWebviewWindow>(*window);
        if (!gtk_window) {
            return std::unexpected("the window is not a GTK web-view window");
        }
        meter = std::make_unique<SubmitMeter>();
        // Registered in the same turn of the loop that started the page's load, so before its script runs.
        handlers = std::make_unique<BenchHandlers>(
            gtk_window->web_view(), [&app, on_control](const std::string& kind, const std::string& text) {
                return on_control(app, kind, text);
            });
        return {};
    });

    auto backend = webshell::make_backend();
    auto app = builder.build(*backend, kestmor::shell_config(context), {argv[0]});
    if (!app) {
        std::fprintf(stderr, "bridge_bench: the application could not start: %s\n", app.error().c_str());
        return 1;
    }
    return (*app)->run([](webshell::App&, const webshell::RunEvent&) {});
}
