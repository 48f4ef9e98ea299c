/*
 * Checks the Linux pieces that make the app the handler for its URL scheme. These are the text of
 * the desktop entry and its Exec quoting, reading and setting the default in a mimeapps.list, and
 * register_scheme_handler run against a scratch XDG layout. Registration writes the entry into the
 * user's data folder unless one exists in the lookup folders. It sets the default in the user
 * config's mimeapps.list unless another handler is named in any list it looks at. It reports each
 * file it wrote and reports nothing on a later start.
 */
#include "support/scratch_folder.h"
#include "webshell/linux/autostart_entry.h"
#include "webshell/linux/desktop_entry.h"

#include <gtest/gtest.h>

namespace {

std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The Exec value split back into the program's arguments, with the field code left as it stands.
std::vector<std::string> exec_of(const std::string& entry) {
    // Takes the text after "\nExec=" (6 characters) up to the next newline. A value that fails to
    // parse becomes "(malformed)", which makes the comparison fail visibly.
    const auto start = entry.find("\nExec=") + 6;
    const auto value = entry.substr(start, entry.find('\n', start) - start);
    return webshell::parse_desktop_exec_value(value).value_or(std::vector<std::string>{"(malformed)"});
}

TEST(SchemeHandlerEntry, NamesTheSchemeAndHandsTheLinkAsOneArgument) {
    const auto entry = webshell::scheme_handler_entry_text("Kestmor", "/opt/kestmor/kestmor", {"kestmor"});
    EXPECT_TRUE(entry.starts_with("[Desktop Entry]\nType=Application\nName=Kestmor\n")) << entry;
    EXPECT_NE(entry.find("\nMimeType=x-scheme-handler/kestmor;\n"), std::string::npos) << entry;
    // A plain path is written without quotes, followed by %u for the link.
    EXPECT_NE(entry.find("\nExec=/opt/kestmor/kestmor %u\n"), std::string::npos) << entry;

    // Characters that the desktop would split on or read as field codes are quoted and escaped, so the path
    // comes back whole and the link stays the one field code.
    for (const std::string program : {"/home/a b/build/kestmor", "/tmp/100%/kestmor",
                                      "/tmp/\"q\"/$x`y`\\z/kestmor", "/tmp/t\tab/kestmor"}) {
        // Each path holds a space, a percent sign, quotes, shell characters, a backslash or a tab.
        // It must split back into the same path plus "%u".
        const auto text = webshell::scheme_handler_entry_text("Kestmor", program, {"kestmor"});
        EXPECT_EQ(exec_of(text), (std::vector<std::string>{program, "%u"})) << text;
    }
    // With no icon given, the entry has no Icon key.
    EXPECT_EQ(entry.find("Icon="), std::string::npos) << entry;
}

TEST(SchemeHandlerEntry, CarriesTheInstallsIconWhenItHasOne) {
    const auto entry = webshell::scheme_handler_entry_text(
        "Kestmor", "/home/u/.local/bin/kestmor", {"kestmor"},
        "/home/u/.local/lib/kestmor/current/share/icons/hicolor/128x128/apps/kestmor.png");
    EXPECT_NE(entry.find(
                  "\nIcon=/home/u/.local/lib/kestmor/current/share/icons/hicolor/128x128/apps/kestmor.png\n"),
              std::string::npos)
        << entry;
}

// Only a line in [Default Applications] counts. Spaces around the key and value are trimmed, the
// first of several ids is taken, and an empty value, a commented line or a longer key give
// nothing. CRLF line ends are accepted.
TEST(MimeappsList, FindsTheDefaultOnlyInItsGroup) {
    const std::string type = "x-scheme-handler/kestmor";
    struct Case {
        const char* text;
        std::optional<std::string> found;
    };
    const Case cases[] = {
        {"", std::nullopt},
        {"[Default Applications]\nx-scheme-handler/kestmor=other.desktop;\n", "other.desktop"},
        {"[Default Applications]\n x-scheme-handler/kestmor = a.desktop;b.desktop\n", "a.desktop"},
        {"[Added Associations]\nx-scheme-handler/kestmor=other.desktop;\n", std::nullopt},
        {"[Default Applications]\nx-scheme-handler/kestmor=\n", std::nullopt},
        {"[Default Applications]\n#x-scheme-handler/kestmor=old.desktop\n", std::nullopt},
        {"[Default Applications]\nx-scheme-handler/kestmorx=other.desktop\n", std::nullopt},
        {"[Default Applications]\r\nx-scheme-handler/kestmor=crlf.desktop;\r\n", "crlf.desktop"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(webshell::default_application(c.text, type), c.found) << c.text;
    }
}

// Each case checks the whole text after setting the default: a missing group is appended after a
// blank line, and an existing group gets the line added just before the next group header. An
// empty entry stays, and the new line goes below it.
TEST(MimeappsList, SettingADefaultKeepsEveryOtherLine) {
    const std::string type = "x-scheme-handler/kestmor";
    const std::string id = "com.kestmor.desktop.desktop";
    struct Case {
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        {"", "[Default Applications]\nx-scheme-handler/kestmor=com.kestmor.desktop.desktop;\n"},
        {"[Added Associations]\ntext/plain=editor.desktop;\n",
         "[Added Associations]\ntext/plain=editor.desktop;\n\n"
         "[Default Applications]\nx-scheme-handler/kestmor=com.kestmor.desktop.desktop;\n"},
        {"# mine\n[Default Applications]\ntext/html=browser.desktop\n\n[Added Associations]\nx=y\n",
         "# mine\n[Default Applications]\ntext/html=browser.desktop\n\n"
         "x-scheme-handler/kestmor=com.kestmor.desktop.desktop;\n[Added Associations]\nx=y\n"},
        {"[Default Applications]\nx-scheme-handler/kestmor=\n",
         "[Default Applications]\nx-scheme-handler/kestmor=\n"
         "x-scheme-handler/kestmor=com.kestmor.desktop.desktop;\n"},
    };
    for (const auto& c : cases) {
        const auto after = webshell::with_default_application(c.before, type, id);
        EXPECT_EQ(after, c.after) << c.before;
        // The result must then read back as the new id, even where an empty line for the same type
        // comes first.
        EXPECT_EQ(webshell::default_application(after, type), id) << after;
    }
}

class SchemeRegistration : public testing::Test {
protected:
    // Maps the four XDG folders into the scratch folder, so registration never touches the real
    // user folders.
    webshell::XdgFolders folders() const {
        const auto& root = scratch.path();
        return {.data_home = root / "data",
                .data_dirs = {root / "system-data"},
                .config_home = root / "config",
                .config_dirs = {root / "system-config"}};
    }

    std::expected<webshell::SchemeRegistration, std::string> register_program() const {
        return webshell::register_scheme_handler(folders(), "com.kestmor.desktop", "Kestmor",
                                                 "/opt/k/kestmor", {"kestmor"});
    }

    test_support::ScratchFolder scratch{"scheme-registration"};
    // The entry's file name is the application id followed by ".desktop".
    const std::filesystem::path entry = scratch.path() / "data/applications/com.kestmor.desktop.desktop";
    const std::filesystem::path mimeapps = scratch.path() / "config/mimeapps.list";
};

TEST_F(SchemeRegistration, AFirstStartWritesTheEntryAndBecomesTheHandler) {
    // An unrelated default is already present, so the result shows that existing lines are kept
    // and the new one is added after them.
    scratch.write("config/mimeapps.list", "[Default Applications]\nx-scheme-handler/mailto=mail.desktop;\n");
    const auto done = register_program();
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(done->entry_written, entry);
    EXPECT_EQ(done->default_set, mimeapps);
    EXPECT_EQ(read(entry), webshell::scheme_handler_entry_text("Kestmor", "/opt/k/kestmor", {"kestmor"}));
    EXPECT_EQ(read(mimeapps), "[Default Applications]\nx-scheme-handler/mailto=mail.desktop;\n"
                              "x-scheme-handler/kestmor=com.kestmor.desktop.desktop;\n");

    // Once registered, a later start changes nothing.
    const auto again = register_program();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->entry_written, std::nullopt);
    EXPECT_EQ(again->default_set, std::nullopt);
}

TEST_F(SchemeRegistration, AnotherHandlerAnywhereInTheLookupOrderIsLeftInCharge) {
    // Tries a competing handler in each of the four lists registration looks at: user config,
    // system config, user data and system data.
    for (const char* list : {"config/mimeapps.list", "system-config/mimeapps.list",
                             "data/applications/mimeapps.list", "system-data/applications/mimeapps.list"}) {
        // A fresh scratch folder for each place, so a file written in an earlier round can't
        // affect the next.
        test_support::ScratchFolder fresh("scheme-registration-other");
        const std::string text = "[Default Applications]\nx-scheme-handler/kestmor=other.desktop;\n";
        fresh.write(list, text);
        const webshell::XdgFolders in_fresh{.data_home = fresh.path() / "data",
                                            .data_dirs = {fresh.path() / "system-data"},
                                            .config_home = fresh.path() / "config",
                                            .config_dirs = {fresh.path() / "system-config"}};
        const auto done = webshell::register_scheme_handler(in_fresh, "com.kestmor.desktop", "Kestmor",
                                                            "/opt/k/kestmor", {"kestmor"});
        ASSERT_TRUE(done) << done.error();
        EXPECT_EQ(done->default_set, std::nullopt) << list;
        // The list holding the other handler is left exactly as it was.
        EXPECT_EQ(read(fresh.path() / list), text) << list;
    }
}

TEST_F(SchemeRegistration, AnInstalledEntryIsNotReplaced) {
    const std::string installed =
        "[Desktop Entry]\nType=Application\nName=Kestmor\nExec=/usr/bin/kestmor %u\n";
    // The installed entry is placed in the system data folder, so no user entry is written.
    scratch.write("system-data/applications/com.kestmor.desktop.desktop", installed);
    const auto done = register_program();
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(done->entry_written, std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(entry));
    // The installed entry still becomes the handler when nothing else is.
    EXPECT_EQ(done->default_set, mimeapps);
}

TEST_F(SchemeRegistration, AFolderThatCannotBeWrittenIsAnError) {
    // A plain file sits where the data folder must go, so the entry can't be written and
    // registration returns an error naming the entry file.
    scratch.write("data", "a file where the folder should be");
    const auto done = register_program();
    ASSERT_FALSE(done);
    EXPECT_NE(done.error().find("com.kestmor.desktop.desktop"), std::string::npos) << done.error();
}

} // namespace
