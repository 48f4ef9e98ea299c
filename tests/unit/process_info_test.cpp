/*
 * Tests the Linux process helpers: the application data directory under the XDG rules, the app
 * page URL and the process argument list. The DataDirectory fixture records XDG_DATA_HOME and HOME
 * before each test and restores them afterwards, so the test can set them freely.
 */
#include "webshell/core/shell_config.h"
#include "webshell/linux/process_info.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>

namespace {

class DataDirectory : public testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"XDG_DATA_HOME", "HOME"}) {
            const char* value = std::getenv(name);
            // An unset variable is kept as nullopt, so TearDown unsets it again instead of setting
            // it to an empty value.
            m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    void TearDown() override {
        for (const auto& [name, value] : m_saved) {
            // The ternary is used only for its side effect: it restores the saved value or removes
            // the variable.
            value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

TEST_F(DataDirectory, FollowsTheXdgRules) {
    setenv("HOME", "/home/ada", 1);
    setenv("XDG_DATA_HOME", "/data", 1);
    // An absolute XDG_DATA_HOME is used directly, with the application name appended.
    EXPECT_EQ(webshell::application_data_directory("com.kestmor.desktop"), "/data/com.kestmor.desktop");
    // A relative XDG_DATA_HOME is invalid and ignored, like an empty one.
    for (const char* ignored : {"relative/data", ""}) {
        setenv("XDG_DATA_HOME", ignored, 1);
        EXPECT_EQ(webshell::application_data_directory("com.kestmor.desktop"),
                  "/home/ada/.local/share/com.kestmor.desktop")
            << ignored;
    }
    unsetenv("XDG_DATA_HOME");
    // With no XDG_DATA_HOME the path falls back to HOME plus .local/share.
    EXPECT_EQ(webshell::application_data_directory("com.kestmor.desktop"),
              "/home/ada/.local/share/com.kestmor.desktop");
}

TEST(AppPageUrl, NamesThePageOnTheAppsOwnOrigin) {
    EXPECT_EQ(webshell::app_page_url("index.html"), "app://localhost/index.html");
    EXPECT_EQ(webshell::app_page_url("index.html#/chat"), "app://localhost/index.html#/chat");
}

TEST(ProcessArguments, StartWithTheProgram) {
    const auto args = webshell::process_arguments();
    ASSERT_FALSE(args.empty());
    // The first argument is the running test program's own path.
    EXPECT_NE(args.front().find("kestmor_unit_tests"), std::string::npos);
}

} // namespace
