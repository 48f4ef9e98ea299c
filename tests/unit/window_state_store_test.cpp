#include "webshell/core/services/window_state.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>

namespace {

class WindowStateStoreTest : public testing::Test {
protected:
    void SetUp() override {
        directory = std::filesystem::temp_directory_path() /
                    ("window-state-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(directory);
    }
    void TearDown() override { std::filesystem::remove_all(directory); }

    webshell::WindowStateSettings settings() const {
        return {.excluded_labels = {"quick", "capture"},
                .flags = webshell::WindowStateFlags::all(),
                .file_name = ".window-state.json"};
    }

    void write(const std::string& text) const { std::ofstream(directory / ".window-state.json") << text; }

    std::filesystem::path directory;
};

TEST_F(WindowStateStoreTest, KeepsEveryAspectAcrossRuns) {
    const webshell::WindowState state{.width = 1000,
                                      .height = 700,
                                      .x = -20,
                                      .y = 40,
                                      .maximized = true,
                                      .visible = false,
                                      .decorated = false,
                                      .fullscreen = true};
    {
        webshell::WindowStateStore store(directory, settings(), nullptr);
        store.record("main", state);
        store.record("computer", {});
    }
    webshell::WindowStateStore reopened(directory, settings(), nullptr);
    EXPECT_EQ(reopened.saved("main"), state);
    EXPECT_EQ(reopened.saved("computer"), webshell::WindowState{});
    EXPECT_EQ(reopened.saved("other"), std::nullopt);
}

TEST_F(WindowStateStoreTest, NeverKeepsTheExcludedWindows) {
    {
        webshell::WindowStateStore store(directory, settings(), nullptr);
        store.record("quick", {.width = 1});
        store.record("capture", {.width = 2});
    }
    EXPECT_FALSE(std::filesystem::exists(directory / ".window-state.json"));
    EXPECT_FALSE(webshell::WindowStateStore(directory, settings(), nullptr).tracks("quick"));
}

TEST_F(WindowStateStoreTest, WritesAMomentAfterTheLastChange) {
    webshell::AsyncRuntime runtime(1);
    webshell::WindowStateStore store(directory, settings(), &runtime, std::chrono::milliseconds(20));
    for (int width = 100; width < 110; ++width) {
        store.record("main", {.width = width});
    }
    const auto file = directory / ".window-state.json";
    for (int tries = 0; tries < 500 && !std::filesystem::exists(file); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(std::filesystem::exists(file));
    runtime.stop();
    EXPECT_EQ(webshell::WindowStateStore(directory, settings(), nullptr).saved("main")->width, 109);
}

TEST_F(WindowStateStoreTest, ABrokenFileIsStartedOverAndReplaced) {
    for (const char* text : {"", "{", "[1,2]", R"({"main": 5})", "\xff\xfe"}) {
        write(text);
        webshell::WindowStateStore store(directory, settings(), nullptr);
        EXPECT_EQ(store.saved("main"), std::nullopt) << text;
        store.record("main", {.width = 5});
        store.flush();
        EXPECT_EQ(webshell::WindowStateStore(directory, settings(), nullptr).saved("main")->width, 5) << text;
    }
}

TEST_F(WindowStateStoreTest, MembersOfTheWrongTypeKeepTheirDefaults) {
    write(R"({"main": {"width": "wide", "height": 600, "x": 1e40, "maximized": 1, "visible": false}})");
    const auto state = webshell::WindowStateStore(directory, settings(), nullptr).saved("main");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->width, 0);
    EXPECT_EQ(state->height, 600);
    EXPECT_EQ(state->x, 0);
    EXPECT_FALSE(state->maximized);
    EXPECT_FALSE(state->visible);
}

TEST_F(WindowStateStoreTest, WithoutADataDirectoryNothingIsWritten) {
    webshell::WindowStateStore store(std::nullopt, settings(), nullptr);
    store.record("main", {.width = 5});
    store.flush();
    EXPECT_EQ(store.saved("main")->width, 5);
    EXPECT_TRUE(std::filesystem::is_empty(directory));
}

} // namespace
