/*
 * Tests the project folder list: its exact JSON form and parser, display_path, and the stored file
 * through load, save, add and remove. The ProjectFolders fixture points XDG_DATA_HOME at a fresh
 * temporary folder, so every call that finds the file lands inside it, and file() rebuilds the
 * expected location. The stored tests check the newest-first list of at most thirty entries,
 * symlink resolution, byte-exact keeping of names that are not UTF-8, refusal of whole drives,
 * whole-file replacement under SIGKILL, concurrent adds, and how a failed save is reported.
 */
#include "computer/display_path.h"
#include "computer/folders_file.h"
#include "computer/folders_file_form.h"
#include "computer/project_folders.h"
#include "webshell/linux/atomic_file.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Folders = std::vector<std::string>;

// Points XDG_DATA_HOME at a fresh temporary folder for the test and puts the old value back afterwards.
class ProjectFolders : public testing::Test {
protected:
    void SetUp() override {
        if (const char* old = std::getenv("XDG_DATA_HOME")) {
            m_old_data_home = old;
        }
        // A random suffix keeps runs from sharing a folder.
        m_folder = std::filesystem::temp_directory_path() /
                   ("project-folders-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(m_folder);
        // This must be set before any call that locates the file, since the location is derived
        // from XDG_DATA_HOME.
        setenv("XDG_DATA_HOME", m_folder.c_str(), 1);
    }
    void TearDown() override {
        // Restores or unsets the variable before deleting the folder, so later tests see the
        // environment as it was.
        m_old_data_home ? setenv("XDG_DATA_HOME", m_old_data_home->c_str(), 1) : unsetenv("XDG_DATA_HOME");
        std::filesystem::remove_all(m_folder);
    }

    std::filesystem::path folder() const { return m_folder; }
    // The folder name is the application's data subfolder, matching what folders_file_path must
    // return.
    std::filesystem::path file() const { return m_folder / "com.kestmor.desktop" / "computer-folders.json"; }

    void write_file(std::string_view contents) const {
        std::filesystem::create_directories(file().parent_path());
        // Binary mode writes the given bytes unchanged, as a hand-edited file would hold them.
        std::ofstream(file(), std::ios::binary) << contents;
    }
    // value() gives an optional that is empty when the file is absent, which is what the
    // killed-save test prints as "(no file)".
    std::optional<std::string> file_contents() const { return webshell::read_whole_file(file()).value(); }

    // For example, numbered("/old/", 3) gives "/old/0", "/old/1" and "/old/2".
    static Folders numbered(std::string_view stem, int count) {
        Folders folders;
        for (int index = 0; index < count; ++index) {
            folders.push_back(std::string(stem) + std::to_string(index));
        }
        return folders;
    }

private:
    std::filesystem::path m_folder;
    std::optional<std::string> m_old_data_home;
};

// A refused add counts as a test failure and gives "", so callers can still compare the result.
std::string added(const std::filesystem::path& path) {
    const auto entry = kestmor::add_project_folder(path, kestmor::UiLanguage::english);
    EXPECT_TRUE(entry) << entry.error();
    return entry.value_or("");
}

TEST(FoldersFileForm, WritesTheExactBytes) {
    const struct {
        Folders folders;
        std::string text;
    } cases[] = {
        {{}, "{\n  \"folders\": []\n}"},
        {{"/home/ada/one"}, "{\n  \"folders\": [\n    \"/home/ada/one\"\n  ]\n}"},
        {{"/a", "/b", "/c"}, "{\n  \"folders\": [\n    \"/a\",\n    \"/b\",\n    \"/c\"\n  ]\n}"},
        // Outside ASCII stays UTF-8; quotation mark, backslash and control characters are escaped.
        {{"/home/jürgen/Übung 日本"}, "{\n  \"folders\": [\n    \"/home/jürgen/Übung 日本\"\n  ]\n}"},
        {{"/a\"b\\c\nd\te\x01"
          "f\x7f"},
         "{\n  \"folders\": [\n    \"/a\\\"b\\\\c\\nd\\te\\u0001f\x7f\"\n  ]\n}"},
    };
    for (const auto& [folders, text] : cases) {
        // Each text is exactly what is written, and it reads back to the same list, so both
        // directions are pinned.
        EXPECT_EQ(kestmor::folders_file_text(folders), text);
        EXPECT_EQ(kestmor::parse_folders_file(text), folders) << text;
    }
}

// Names that are not UTF-8 keep their bytes beside their entries; a list without them is a plain list.
TEST(FoldersFileForm, KeepsTheBytesOfNamesThatAreNotUtf8) {
    // A FolderList pairs the displayed entries with a map from a display form to its raw bytes,
    // written percent-encoded: 0xE9 becomes %E9 and a literal '%' becomes %25.
    const struct {
        kestmor::FolderList list;
        std::string text;
    } cases[] = {
        {{{"/a/b\uFFFD"}, {{"/a/b\uFFFD", "/a/b\xff"}}},
         "{\n  \"folders\": [\n    \"/a/b\uFFFD\"\n  ],\n  \"paths\": {\n    \"/a/b\uFFFD\": \"/a/b%FF\"\n  "
         "}\n}"},
        {{{"/x", "/\uFFFD%\uFFFD"}, {{"/\uFFFD%\uFFFD", "/\xe9%\x01\xc3"}}},
         "{\n  \"folders\": [\n    \"/x\",\n    \"/\uFFFD%\uFFFD\"\n  ],\n  \"paths\": {\n    "
         "\"/\uFFFD%\uFFFD\": "
         "\"/%E9%25%01%C3\"\n  }\n}"},
    };
    for (const auto& [list, text] : cases) {
        EXPECT_EQ(kestmor::folders_file_text(list), text);
        EXPECT_EQ(kestmor::parse_folder_list(text), list) << text;
        // The plain parser gives only the display forms and drops the bytes.
        EXPECT_EQ(kestmor::parse_folders_file(text), list.folders) << text;
    }
    // Bytes of an entry that is not listed, or that are the entry itself, are not written.
    EXPECT_EQ(kestmor::folders_file_text(kestmor::FolderList{{"/a"}, {{"/a", "/a"}, {"/gone", "/gone\xff"}}}),
              kestmor::folders_file_text(Folders{"/a"}));
    // Hand-edited bytes that are not in the written form are left out; the list still reads.
    const auto read = kestmor::parse_folder_list(
        R"({"folders": ["/a", "/b", "/c", "/d"], "paths": {"/a": "/a%F", "/b": 7, "/c": "/c\u00e9", "/d": "/d%ff", "/e": "/e"}})");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->paths, (std::map<std::string, std::string>{{"/d", "/d\xff"}}));
    // A "paths" value that is not an object is ignored, and the folders still read.
    EXPECT_EQ(kestmor::parse_folder_list(R"({"folders": ["/a"], "paths": []})"),
              (kestmor::FolderList{{"/a"}, {}}));
}

TEST(FoldersFileForm, ReadsHandEditedFilesAsTheyAre) {
    const struct {
        std::string_view text;
        std::optional<Folders> folders;
    } cases[] = {
        {"  \n{\"folders\":[\"b\",\"a\",\"b\"]}\n\t", Folders{"b", "a", "b"}},
        {R"({"theme": "dark", "folders": ["relative/x"], "more": {"folders": 1}})", Folders{"relative/x"}},
        {R"({"folders": []})", Folders{}},
        {R"({"folders": ["\u00fc\ud83d\ude00"]})", Folders{"ü😀"}},
        {R"({"folders": ["a",]})", std::nullopt},
        {R"({"folders": ["a"], "folders": ["b"]})", std::nullopt},
        {R"({"folders": ["a", 1]})", std::nullopt},
        {R"({"folders": ["a", null]})", std::nullopt},
        {R"({"folders": "a"})", std::nullopt},
        {R"({"other": ["a"]})", std::nullopt},
        {R"(["a"])", std::nullopt},
        {R"({"folders": ["a"]} x)", std::nullopt},
        {R"({"folders": ["a"]}{})", std::nullopt},
        {std::string_view("{\"folders\": [\"/a\"]}\0junk", 24), std::nullopt},
        {std::string_view("{\"folders\": [\"/a\"]}\0", 20), std::nullopt},
        {R"({"x": {"folders": 1, "folders": 2}, "folders": ["a"]})", Folders{"a"}},
        {R"({"folders": ["a"], "x": 1, "x": 2})", Folders{"a"}},
        {"{\"folders\": [\"\xff\"]}", std::nullopt},
        {R"({"folders": ["\ud800"]})", std::nullopt},
        {"", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const auto& [text, folders] : cases) {
        // Unknown keys, and duplicate keys outside the top-level "folders", are tolerated. A
        // trailing comma, a duplicate "folders", any element that is not a string, trailing text,
        // an embedded NUL, invalid UTF-8 or a lone surrogate makes the whole file unreadable. The
        // NUL cases need explicit lengths because the literal would otherwise end at the NUL.
        EXPECT_EQ(kestmor::parse_folders_file(text), folders) << text;
    }
}

TEST(DisplayPath, ReplacesIllFormedBytesAndDropsTheExtendedLengthPrefix) {
    const struct {
        std::string path;
        std::string text;
    } cases[] = {
        {"/home/ada/project", "/home/ada/project"},
        {"/home/j\xc3\xbcrgen", "/home/jürgen"},
        {"/home/bad\xff"
         "name",
         "/home/bad\uFFFDname"},
        // One replacement per maximal ill-formed subpart, as a decoder gives.
        {"/x\xe2\x82/y\xc0\xaf", "/x\uFFFD/y\uFFFD\uFFFD"},
        {R"(\\?\C:\Users\ada)", R"(C:\Users\ada)"},
        {R"(\\?\)", ""},
        {R"(/a/\\?\b)", R"(/a/\\?\b)"},
        {R"(\\.\C:)", R"(\\.\C:)"},
        {"/trailing/", "/trailing/"},
    };
    for (const auto& [path, text] : cases) {
        EXPECT_EQ(kestmor::display_path(path), text) << path;
    }
}

TEST_F(ProjectFolders, TheFileLivesInTheApplicationDataFolder) {
    // The location follows the XDG_DATA_HOME the fixture set.
    EXPECT_EQ(kestmor::folders_file_path(), file());
}

// Three cases read as empty: no file, an unparseable file, and a directory in its place.
TEST_F(ProjectFolders, AMissingOrUnreadableFileReadsAsEmpty) {
    EXPECT_EQ(kestmor::load_folders(), Folders{});
    write_file("{\"folders\": [\"/a\",]}");
    EXPECT_EQ(kestmor::load_folders(), Folders{});
    std::filesystem::remove(file());
    std::filesystem::create_directories(file());
    EXPECT_EQ(kestmor::load_folders(), Folders{});
}

TEST_F(ProjectFolders, SavingMakesTheFolderAndLoadingGivesTheListBack) {
    const Folders folders{"/home/ada/b", "/home/ada/a", "/home/ada/b"};
    // The save writes duplicates as given; it does not clean up the list.
    kestmor::save_folders(folders);
    EXPECT_EQ(file_contents(), kestmor::folders_file_text(folders));
    EXPECT_EQ(kestmor::load_folders(), folders);
}

TEST_F(ProjectFolders, TheFileIsReadableAndWritableByAllBeforeTheUmask) {
    // A umask of 002 turns a requested 0666 into 0664, and it is restored at once so other tests
    // are not affected.
    const mode_t previous = ::umask(002);
    kestmor::save_folders({"/a"});
    ::umask(previous);
    EXPECT_EQ(std::filesystem::status(file()).permissions(), std::filesystem::perms(0664));
}

TEST_F(ProjectFolders, AddingPutsTheEntryFirstOnceAndKeepsThirty) {
    EXPECT_EQ(added("/nowhere/a"), "/nowhere/a");
    added("/nowhere/b");
    added("/nowhere/c");
    EXPECT_EQ(kestmor::load_folders(), (Folders{"/nowhere/c", "/nowhere/b", "/nowhere/a"}));

    // A hand-edited list keeps its own duplicates of other entries; only copies of the added one go.
    kestmor::save_folders({"/x", "/nowhere/a", "/y", "/x", "/nowhere/a"});
    added("/nowhere/a");
    EXPECT_EQ(kestmor::load_folders(), (Folders{"/nowhere/a", "/x", "/y", "/x"}));

    // Equality is byte for byte: a trailing separator makes another entry.
    added("/nowhere/y/");
    EXPECT_EQ(kestmor::load_folders().front(), "/nowhere/y/");

    // With thirty entries stored, the new one goes first and the oldest, "/old/29", is dropped.
    kestmor::save_folders(numbered("/old/", 30));
    added("/nowhere/new");
    auto expected = numbered("/old/", 29);
    expected.insert(expected.begin(), "/nowhere/new");
    EXPECT_EQ(kestmor::load_folders(), expected);

    // A hand-edited list of 40 is cut to 30 counting the new entry.
    kestmor::save_folders(numbered("/old/", 40));
    // "/old/35" lay beyond the thirtieth place; it moves to the front and the list is cut to
    // "/old/0" through "/old/28" after it.
    added("/old/35");
    expected = numbered("/old/", 29);
    expected.insert(expected.begin(), "/old/35");
    EXPECT_EQ(kestmor::load_folders(), expected);
}

TEST_F(ProjectFolders, AddingStoresTheResolvedFolder) {
    const auto real = folder() / "real project";
    std::filesystem::create_directories(real / "inner");
    std::filesystem::create_directory_symlink(real, folder() / "link");
    // A symlink is stored as its target, and "." and ".." are resolved away.
    EXPECT_EQ(added(folder() / "link"), real.string());
    EXPECT_EQ(added(real / "inner" / ".." / "."), real.string());
    EXPECT_EQ(added(real / "gone" / ".."), (real / "gone" / "..").string())
        << "kept as given when unresolved";
    EXPECT_EQ(kestmor::load_folders(), (Folders{(real / "gone" / "..").string(), real.string()}));

    const auto odd = folder() / "bad\xff";
    std::filesystem::create_directories(odd);
    // The stored entry is the display form, with U+FFFD in place of the byte 0xFF.
    EXPECT_EQ(added(odd), (folder() / "bad\uFFFD").string());
}

TEST_F(ProjectFolders, AFolderWhoseNameIsNotUtf8IsListedByItsDisplayFormAndKeepsItsBytes) {
    const auto real = folder() / "caf\xe9";
    std::filesystem::create_directories(real);
    const auto entry = added(real);
    EXPECT_EQ(entry, (folder() / "caf\uFFFD").string());
    // listed_folder_path gives the raw-byte path for a listed display entry, nullopt for an
    // unlisted one, and a plain entry's own path.
    EXPECT_EQ(kestmor::listed_folder_path(entry), real);
    EXPECT_EQ(kestmor::listed_folder_path("/not/listed"), std::nullopt);
    added("/nowhere/plain");
    EXPECT_EQ(kestmor::listed_folder_path("/nowhere/plain"), std::filesystem::path("/nowhere/plain"));
    EXPECT_EQ(kestmor::load_folders(), (Folders{"/nowhere/plain", entry}));
    EXPECT_EQ(kestmor::listed_folder_path(entry), real) << "another change keeps the bytes";

    kestmor::remove_project_folder(entry);
    EXPECT_EQ(kestmor::listed_folder_path(entry), std::nullopt);
    // Removing the entry also drops its bytes, so the file equals a plain one-entry list.
    EXPECT_EQ(file_contents(), kestmor::folders_file_text(Folders{"/nowhere/plain"}));
}

TEST_F(ProjectFolders, AWholeDriveIsRefusedAndTheFileIsNotTouched) {
    const char english[] = "A whole drive is too much. Please pick a project folder.";
    const char german[] = "Ein ganzes Laufwerk ist zu viel. Bitte einen Projektordner wählen.";
    for (const std::filesystem::path path :
         {"/", "//", "/.", "/tmp/..", "single-name-that-does-not-exist", ""}) {
        EXPECT_EQ(kestmor::add_project_folder(path, kestmor::UiLanguage::english), std::unexpected(english))
            << path;
        EXPECT_EQ(kestmor::add_project_folder(path, kestmor::UiLanguage::german), std::unexpected(german))
            << path;
    }
    // Refusals never create the file.
    EXPECT_FALSE(std::filesystem::exists(file()));

    write_file("hand-edited, not JSON");
    EXPECT_FALSE(kestmor::add_project_folder("/", kestmor::UiLanguage::english));
    // A refused add leaves even an unparseable file byte for byte as it was.
    EXPECT_EQ(file_contents(), "hand-edited, not JSON");

    // A top-level folder and a mounted volume below one are project folders.
    EXPECT_EQ(added("/tmp"), "/tmp");
    EXPECT_EQ(added("/nowhere-volumes/Backup"), "/nowhere-volumes/Backup");
    // A relative path of two names is accepted and kept as given.
    EXPECT_EQ(added("relative/two"), "relative/two");
}

TEST_F(ProjectFolders, RemovingTakesOutEveryExactCopyAndAlwaysWrites) {
    // Removing with no file still writes one, holding an empty list.
    kestmor::remove_project_folder("/nowhere/a");
    EXPECT_EQ(file_contents(), kestmor::folders_file_text(Folders{}));

    write_file(R"({"folders": ["/a", "/b", "/a", "/c"], "theme": "dark"})");
    kestmor::remove_project_folder("/a/");
    // "/a/" matches nothing byte for byte, yet the save still rewrites the file and the unknown
    // "theme" key is lost.
    EXPECT_EQ(file_contents(), kestmor::folders_file_text(Folders{"/a", "/b", "/a", "/c"}))
        << "other keys go at a save";
    kestmor::remove_project_folder("/a");
    EXPECT_EQ(kestmor::load_folders(), (Folders{"/b", "/c"}));
}

TEST_F(ProjectFolders, ConcurrentAddsAreAllKept) {
    constexpr int threads = 5;
    constexpr int adds_per_thread = 6;
    // The thirty adds exactly fill the limit, so nothing is trimmed and every add must still be
    // present.
    static_assert(threads * adds_per_thread == kestmor::max_project_folders);
    std::vector<std::jthread> adders;
    for (int thread = 0; thread < threads; ++thread) {
        adders.emplace_back([thread] {
            for (const auto& path : numbered("/nowhere/t" + std::to_string(thread) + "-", adds_per_thread)) {
                added(path);
            }
        });
    }
    // Clearing the jthreads joins them all before the list is read.
    adders.clear();
    const auto folders = kestmor::load_folders();
    ASSERT_EQ(folders.size(), kestmor::max_project_folders);
    for (int thread = 0; thread < threads; ++thread) {
        // Each thread's entries stand newest first among themselves.
        Folders own;
        // How the threads interleave is not fixed, so only the order within each thread is
        // checked.
        std::ranges::copy_if(folders, std::back_inserter(own), [&](const std::string& entry) {
            return entry.starts_with("/nowhere/t" + std::to_string(thread) + "-");
        });
        auto expected = numbered("/nowhere/t" + std::to_string(thread) + "-", adds_per_thread);
        std::ranges::reverse(expected);
        EXPECT_EQ(own, expected);
    }
}

TEST_F(ProjectFolders, AKilledSaveLeavesTheOldListOrTheNewOne) {
    const auto old_list = numbered("/old/", 30);
    const auto new_list = numbered("/new/", 30);
    kestmor::save_folders(old_list);
    // A save replaces the file by a new one rather than rewriting it in place: a second name for the old
    // file still reads the old list.
    std::filesystem::create_hard_link(file(), folder() / "old-name.json");
    kestmor::save_folders(new_list);
    EXPECT_EQ(webshell::read_whole_file(folder() / "old-name.json").value(),
              kestmor::folders_file_text(old_list));

    std::mt19937 random(std::random_device{}());
    for (int round = 0; round < 20; ++round) {
        const pid_t saver = fork();
        ASSERT_GE(saver, 0);
        // The child saves the two lists in turn forever and never returns; it ends only when it is
        // killed after a random 0 to 5 ms.
        if (saver == 0) {
            for (;;) {
                kestmor::save_folders(new_list);
                kestmor::save_folders(old_list);
            }
        }
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution(0, 5000)(random)));
        kill(saver, SIGKILL);
        // The child is reaped before reading, so no save is still running.
        waitpid(saver, nullptr, 0);
        const auto folders = kestmor::load_folders();
        // The file must always hold one complete list, never a partial or missing one.
        EXPECT_TRUE(folders == old_list || folders == new_list) << file_contents().value_or("(no file)");
    }
}

TEST_F(ProjectFolders, AFailedSaveSaysSoAndTheAddStillAnswers) {
    // A directory with contents stands where the file goes, so the save fails.
    std::filesystem::create_directories(file() / "in the way");
    testing::internal::CaptureStderr();
    EXPECT_EQ(added("/nowhere/a"), "/nowhere/a");
    const auto output = testing::internal::GetCapturedStderr();
    EXPECT_NE(output.find(": cannot save the project folders to "), std::string::npos) << output;
    // The failure is reported as exactly one line on stderr, while the add still returns its
    // entry.
    EXPECT_EQ(std::ranges::count(output, '\n'), 1) << output;
    // The path is still a directory, so the list reads as empty.
    EXPECT_EQ(kestmor::load_folders(), Folders{});
}

} // namespace
