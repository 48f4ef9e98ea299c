#include "webshell/core/services/window_state.h"
#include "webshell/linux/atomic_file.h"

#include <algorithm>
#include <cstdint>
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

    // The real files, as the program uses them.
    static webshell::WindowStateFiles files() {
        return {.write = [](const std::filesystem::path& path,
                            std::string_view text) { return webshell::write_file_atomically(path, text); },
                .read = webshell::read_whole_file};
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
        webshell::WindowStateStore store(directory, settings(), nullptr, files());
        store.record("main", state);
        store.record("computer", {});
    }
    webshell::WindowStateStore reopened(directory, settings(), nullptr, files());
    EXPECT_EQ(reopened.saved("main"), state);
    EXPECT_EQ(reopened.saved("computer"), webshell::WindowState{});
    EXPECT_EQ(reopened.saved("other"), std::nullopt);
}

TEST_F(WindowStateStoreTest, NeverKeepsTheExcludedWindows) {
    {
        webshell::WindowStateStore store(directory, settings(), nullptr, files());
        store.record("quick", {.width = 1});
        store.record("capture", {.width = 2});
    }
    EXPECT_FALSE(std::filesystem::exists(directory / ".window-state.json"));
    EXPECT_FALSE(webshell::WindowStateStore(directory, settings(), nullptr, files()).tracks("quick"));
}

TEST_F(WindowStateStoreTest, WritesAMomentAfterTheLastChange) {
    webshell::AsyncRuntime runtime(1);
    webshell::WindowStateStore store(directory, settings(), &runtime, files(), std::chrono::milliseconds(20));
    for (int width = 100; width < 110; ++width) {
        store.record("main", {.width = width});
    }
    const auto file = directory / ".window-state.json";
    for (int tries = 0; tries < 500 && !std::filesystem::exists(file); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(std::filesystem::exists(file));
    runtime.stop();
    EXPECT_EQ(webshell::WindowStateStore(directory, settings(), nullptr, files()).saved("main")->width, 109);
}

TEST_F(WindowStateStoreTest, ABrokenFileIsStartedOverAndReplaced) {
    for (const char* text : {"", "{", "[1,2]", R"({"main": 5})", "\xff\xfe"}) {
        write(text);
        webshell::WindowStateStore store(directory, settings(), nullptr, files());
        EXPECT_EQ(store.saved("main"), std::nullopt) << text;
        store.record("main", {.width = 5});
        store.flush();
        EXPECT_EQ(webshell::WindowStateStore(directory, settings(), nullptr, files()).saved("main")->width, 5)
            << text;
    }
}

TEST_F(WindowStateStoreTest, MembersOfTheWrongTypeKeepTheirDefaults) {
    write(R"({"main": {"width": "wide", "height": 600, "x": 1e40, "maximized": 1, "visible": false}})");
    const auto state = webshell::WindowStateStore(directory, settings(), nullptr, files()).saved("main");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->width, 0);
    EXPECT_EQ(state->height, 600);
    EXPECT_EQ(state->x, 0);
    EXPECT_FALSE(state->maximized);
    EXPECT_FALSE(state->visible);
}

TEST(WindowStatesFromJson, KeepsOnlyIntegersThatFitAnInt) {
    const struct {
        std::string_view number;
        int width;
    } cases[] = {
        {"640", 640},
        {"-640", -640},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"2147483648", 0},
        {"-2147483649", 0},
        {"9223372036854775808", 0},
        // At 2^63 and above an unsigned number read as a signed one wraps to a negative value in range.
        {"18446744073709551615", 0},
        {"18446744071562067968", 0},
        {"-9223372036854775808", 0},
        {"18446744073709551616", 0},
        {"640.0", 0},
    };
    for (const auto& [number, width] : cases) {
        const auto states =
            webshell::window_states_from_json(R"({"main": {"width": )" + std::string(number) + "}}");
        ASSERT_TRUE(states.contains("main")) << number;
        EXPECT_EQ(states.at("main").width, width) << number;
    }
}

TEST(WindowStatesFromJson, TextAfterTheObjectMakesTheWholeFileUnreadable) {
    using namespace std::literals;
    for (const std::string_view text : {R"({"main": {"width": 5}} x)"sv, "{\"main\": {\"width\": 5}}\0junk"sv,
                                        "{\"main\": {\"width\": 5}}\0"sv}) {
        EXPECT_TRUE(webshell::window_states_from_json(text).empty()) << text;
    }
    EXPECT_EQ(webshell::window_states_from_json(" {\"main\": {\"width\": 5}}\n").at("main").width, 5);
}

TEST_F(WindowStateStoreTest, WithoutADataDirectoryNothingIsWritten) {
    webshell::WindowStateStore store(std::nullopt, settings(), nullptr, files());
    store.record("main", {.width = 5});
    store.flush();
    EXPECT_EQ(store.saved("main")->width, 5);
    EXPECT_TRUE(std::filesystem::is_empty(directory));
}

TEST_F(WindowStateStoreTest, AFailedWriteIsReportedAndKeepsTheChangesForTheNextOne) {
    int attempts = 0;
    bool disk_full = true;
    auto failing = files();
    failing.write = [&](const std::filesystem::path& path,
                        std::string_view text) -> std::expected<void, std::string> {
        ++attempts;
        if (disk_full) {
            return std::unexpected("write: No space left on device");
        }
        return webshell::write_file_atomically(path, text);
    };
    webshell::WindowStateStore store(directory, settings(), nullptr, failing);
    store.record("main", {.width = 640});

    testing::internal::CaptureStderr();
    EXPECT_FALSE(store.flush());
    const auto said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("No space left on device"), std::string::npos) << said;
    EXPECT_FALSE(std::filesystem::exists(directory / ".window-state.json"));

    // Nothing changed since, yet the state is still owed to the disk.
    disk_full = false;
    EXPECT_TRUE(store.flush());
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(webshell::WindowStateStore(directory, settings(), nullptr, files()).saved("main")->width, 640);
    // Once written, an unchanged state is not written again.
    EXPECT_TRUE(store.flush());
    EXPECT_EQ(attempts, 2);
}

TEST_F(WindowStateStoreTest, AChangeDuringAWriteIsWrittenNextTime) {
    webshell::WindowStateStore* store_pointer = nullptr;
    auto files_with_a_change = files();
    bool changed = false;
    files_with_a_change.write = [&](const std::filesystem::path& path,
                                    std::string_view text) -> std::expected<void, std::string> {
        if (!changed) {
            changed = true;
            store_pointer->record("main", {.width = 2});
        }
        return webshell::write_file_atomically(path, text);
    };
    webshell::WindowStateStore store(directory, settings(), nullptr, files_with_a_change);
    store_pointer = &store;
    store.record("main", {.width = 1});
    EXPECT_TRUE(store.flush());
    EXPECT_EQ(webshell::WindowStateStore(directory, settings(), nullptr, files()).saved("main")->width, 1);
    EXPECT_TRUE(store.flush());
    EXPECT_EQ(webshell::WindowStateStore(directory, settings(), nullptr, files()).saved("main")->width, 2);
}

} // namespace
