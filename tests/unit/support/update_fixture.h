#pragma once

#include "config/app_context.h"
#include "lib/windows/window_settings.h"
#include "shared/menu_items.h"
#include "shared/ui_language.h"
#include "support/fake_shell.h"
#include "support/scratch_folder.h"
#include "update/update_state.h"
#include "webshell/core/diagnostics.h"

#include <gtest/gtest.h>

namespace fake {

inline constexpr const char* update_signal = "eval window.dispatchEvent(new Event('kestmor-desktop-update'))";

// An application as the update code meets it: the configuration, notifications, an updater built from
// `updates`, the main window and the tray's update item, in the language asked for. The process-wide update
// state starts empty, as in a fresh process.
class UpdateTest : public testing::Test {
protected:
    void start(kestmor::UiLanguage language, bool with_menu_items = true) {
        // As the program's start-up names its diagnostics.
        webshell::set_diagnostic_name("Kestmor");
        *kestmor::PENDING_VERSION.lock() = std::nullopt;
        *kestmor::INSTALLING.lock() = false;
        unsetenv("LANGUAGE");
        setenv("LC_ALL", language == kestmor::UiLanguage::german ? "de_DE.UTF-8" : "en_US.UTF-8", 1);

        webshell::AppParts parts;
        parts.state = std::make_unique<webshell::StateRegistry>();
        parts.state->emplace<kestmor::AppContext>(kestmor::build_context({}));
        parts.services.emplace_back(webshell::NotificationService{});
        parts.services.emplace_back(webshell::UpdaterService{updates.factory()});
        app = make_app(std::move(parts));
        app->add_window(kestmor::main_window_settings("index.html", kestmor::StartVisibility::visible,
                                                      "https://kestmor.test", {}, {}));
        if (with_menu_items) {
            auto item = webshell::MenuItem::create(webshell::MenuEntry::item("update", "Check for updates"),
                                                   app->main_thread());
            update_item = *item;
            app->manage(kestmor::MenuItems{update_item, nullptr});
        }
    }
    void TearDown() override {
        app.reset();
        *kestmor::PENDING_VERSION.lock() = std::nullopt;
        *kestmor::INSTALLING.lock() = false;
    }

    FakeWindow& main() { return *app->fake_window("main"); }
    std::vector<webshell::Notification>& shown() { return app->fake_notifier()->shown; }
    std::size_t signals() { return std::ranges::count(main().calls, std::string(update_signal)); }

    static webshell::Release release(std::string version) {
        return {std::move(version), "https://kestmor.test/desktop/kestmor.tar.gz", "untrusted comment: x"};
    }

    test_support::SavedEnvironment environment{"LC_ALL", "LANGUAGE"};
    // Declared before the app, which builds updaters from it until it ends.
    FakeUpdates updates;
    std::unique_ptr<FakeApp> app;
    std::shared_ptr<webshell::MenuItem> update_item;
};

} // namespace fake
