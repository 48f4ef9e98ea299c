#include "shared/working_shortcuts.h"
#include "support/command_app.h"
#include "update/update_commands.h"
#include "update/update_state.h"

#include <gtest/gtest.h>

namespace {

class UpdateCommands : public testing::Test {
protected:
    void SetUp() override { app = fake::make_command_app(); }
    void TearDown() override {
        *kestmor::PENDING_VERSION.lock() = std::nullopt;
        *kestmor::INSTALLING.lock() = false;
    }

    std::unique_ptr<fake::FakeApp> app;
};

TEST_F(UpdateCommands, DesktopInfoBeforeAnyCheckHasItsKeysInOrder) {
    app->manage(kestmor::WorkingShortcuts{"Ctrl+Shift+O", "Ctrl+Alt+Space"});
    EXPECT_EQ(kestmor::desktop_info(*app).dump(),
              R"({"version":"0.5.1","platform":"macos","quick_shortcut":"Ctrl+Alt+Space",)"
              R"("capture":true,"update":null,"updating":false})");
}

TEST_F(UpdateCommands, DesktopInfoNamesNoQuickShortcutThatDoesNotWork) {
    EXPECT_EQ(kestmor::desktop_info(*app)["quick_shortcut"], "");
    app->manage(kestmor::WorkingShortcuts{"Ctrl+Shift+O", ""});
    EXPECT_EQ(kestmor::desktop_info(*app)["quick_shortcut"], "");
}

TEST_F(UpdateCommands, DesktopInfoReportsThePendingVersionAndTheInstallFlag) {
    *kestmor::PENDING_VERSION.lock() = "0.6.0";
    *kestmor::INSTALLING.lock() = true;
    const auto info = kestmor::desktop_info(*app);
    EXPECT_EQ(info["update"], "0.6.0");
    EXPECT_EQ(info["updating"], true);
    EXPECT_EQ(kestmor::read_pending_version(), "0.6.0");
}

TEST_F(UpdateCommands, DesktopUpdateStartsNothingWithoutAPendingVersion) {
    for (const auto caller : {kestmor::CallerCheck::passed, kestmor::CallerCheck::refused}) {
        kestmor::desktop_update(*app, caller);
    }
    EXPECT_FALSE(kestmor::read_installing());
    EXPECT_FALSE(kestmor::read_pending_version());
}

} // namespace
