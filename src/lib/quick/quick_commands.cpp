#include "lib/quick/quick_commands.h"

#include "lib/commands/caller_checks.h"
#include "lib/quick/quick_submission.h"
#include "lib/quick/quick_window.h"
#include "lib/service_origin.h"
#include "lib/windows/main_window.h"
#include "shared/app_state.h"
#include "shared/is_german.h"
#include "shared/window_labels.h"
#include "shared/working_shortcuts.h"
#include "webshell/core/app.h"

namespace kestmor {
namespace {

constexpr std::string_view chat_path = "/chat";

// Brings the chat page forward so that it takes the pending question: a page that is already open hears
// of it through a DOM event; any other page is replaced by the chat, which asks on loading.
void wake_chat_page(webshell::App& app) {
    const auto main = app.window(main_label);
    if (!main) {
        return;
    }
    const auto url = main->url();
    if (url && is_chat_page_url(*url, service_host(app))) {
        (void)main->eval("window.dispatchEvent(new Event('kestmor-desktop-pending'))");
        show_main_window(app);
        return;
    }
    open_in_main(app, std::string(service_origin(app)) + std::string(chat_path));
}

} // namespace

nlohmann::ordered_json quick_info(const webshell::App& app) {
    nlohmann::ordered_json info;
    info["capture"] = true;
    info["shortcut"] = quick_shortcut_text(app);
    info["german"] = is_german();
    return info;
}

void quick_close(webshell::App& app, webshell::Window& caller) {
    if (!is_internal_window(caller, quick_label)) {
        return;
    }
    hide_quick_window(app);
}

void quick_submit(webshell::App& app, webshell::Window& caller, std::string text,
                  std::optional<std::string> image, std::optional<std::vector<std::string>> images,
                  std::chrono::steady_clock::time_point now) {
    if (!is_internal_window(caller, quick_label)) {
        return;
    }
    auto ask = make_pending_ask(std::move(text), std::move(image), std::move(images), now);
    if (!ask) {
        return;
    }
    app.state<SharedAppState>().lock()->pending = std::move(*ask);
    hide_quick_window(app);
    wake_chat_page(app);
}

bool is_chat_page_url(const webshell::Url& url, std::string_view service_host) {
    // A plain prefix test: /chat, /chat/7 and /chatroom all count.
    return url.host_record() == service_host && url.pathname().starts_with(chat_path);
}

} // namespace kestmor
