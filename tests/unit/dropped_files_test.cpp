/*
 * Unit tests of the helpers behind dropped files. They cover the picture type taken from a path's
 * name, the last path component, the search for NUL bytes, the description of a path as an item
 * and the JSON of items. They also cover the store of the latest drop, the reading of a dropped
 * file, and the script calls that tell the page of drags and drops. The store keeps one drop's
 * paths at a time, finds them by their UTF-8 display form and keeps their own bytes.
 * read_dropped_file answers text, a picture as a data URL, or a skip with its reason, or fails
 * with the system's error text.
 */
#include "computer/drag_drop_hooks.h"
#include "computer/dropped_file_reading.h"
#include "computer/dropped_item.h"
#include "computer/dropped_paths.h"
#include "computer/image_mime.h"
#include "computer/last_component.h"
#include "support/scratch_folder.h"
#include "webshell/core/base64.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using kestmor::DroppedItem;
using Paths = std::vector<fs::path>;

// The JSON that the page gets for a file, as an object of `kind` and `data`.
nlohmann::ordered_json answer(std::string_view kind, std::string data) {
    return {{"kind", kind}, {"data", std::move(data)}};
}

TEST(ImageMime, TakesTheExtensionOfTheLastComponentWithoutRegardToCase) {
    // The extension comes from the last component after trailing separators. A name that is only a
    // dot and an extension has none, while ..png has png, and a byte outside ASCII in the
    // extension matches nothing.
    const std::vector<std::pair<const char*, std::optional<std::string_view>>> cases = {
        {"/p/photo.png", "image/png"},
        {"/p/photo.PNG", "image/png"},
        {"/p/a.jpg", "image/jpeg"},
        {"/p/a.JpEg", "image/jpeg"},
        {"/p/anim.gif", "image/gif"},
        {"/p/a.webp", "image/webp"},
        {"/p/archive.tar.png", "image/png"},
        {"/p/..png", "image/png"},
        {"photo.png", "image/png"},
        {"/p/photo.png/", "image/png"},
        {"/p/.png", std::nullopt},
        {"/p/png", std::nullopt},
        {"/p/photo.", std::nullopt},
        {"/p/photo.png.txt", std::nullopt},
        {"/p/photo.svg", std::nullopt},
        {"/p/photo.pn\xFF", std::nullopt},
        {"/p.png/photo", std::nullopt},
        {"/", std::nullopt},
        {"/p/..", std::nullopt},
    };
    for (const auto& [path, mime] : cases) {
        EXPECT_EQ(kestmor::image_mime(path), mime) << path;
    }
}

TEST(LastComponent, IgnoresTrailingSeparatorsAndDotsButNotTheRootOrDotDot) {
    // A trailing separator or dot is skipped to the component before it; the root, .., . and the
    // empty path have none.
    const std::vector<std::pair<const char*, std::optional<fs::path>>> cases = {
        {"/home/u/notes.txt", "notes.txt"},
        {"/home/u/", "u"},
        {"/home/u/.", "u"},
        {"relative", "relative"},
        {"/", std::nullopt},
        {"/home/..", std::nullopt},
        {".", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [path, last] : cases) {
        EXPECT_EQ(kestmor::last_component(path), last) << path;
    }
}

TEST(HasNulByte, FindsAZeroAnywhere) {
    using namespace std::string_view_literals;
    EXPECT_FALSE(kestmor::has_nul_byte(""));
    EXPECT_FALSE(kestmor::has_nul_byte("plain text \xC3\xA9"));
    EXPECT_TRUE(kestmor::has_nul_byte("\0"sv));
    EXPECT_TRUE(kestmor::has_nul_byte("end\0"sv));
    EXPECT_TRUE(kestmor::has_nul_byte("\0start"sv));
}

class DroppedFiles : public testing::Test {
protected:
    test_support::ScratchFolder folder{"dropped-files"};

    fs::path file(const fs::path& name, std::string_view contents) const {
        return folder.write(name, contents);
    }
    // Fills the file with one repeated character, for cases where only the size matters.
    fs::path file_of_size(const fs::path& name, std::size_t size, char fill = 'a') const {
        return folder.write(name, std::string(size, fill));
    }
};

TEST_F(DroppedFiles, AnItemDescribesThePathFollowingLinks) {
    const auto notes = file("notes.txt", "12345");
    const auto photo = file("photo.PNG", "png");
    const auto sub = folder.path() / "sub.png";
    fs::create_directory(sub);
    const auto link_to_sub = folder.path() / "link";
    fs::create_directory_symlink(sub, link_to_sub);
    const auto link_to_photo = folder.path() / "shortcut";
    fs::create_symlink(photo, link_to_photo);

    const std::string base = folder.path().string();
    // Fields are path, name, dir, size and image in that order; size 5 is the byte count of the
    // contents.
    EXPECT_EQ(kestmor::describe_dropped_path(notes),
              (DroppedItem{base + "/notes.txt", "notes.txt", false, 5, false}));
    EXPECT_EQ(kestmor::describe_dropped_path(photo),
              (DroppedItem{base + "/photo.PNG", "photo.PNG", false, 3, true}));
    // A folder is never a picture, whatever its name; it has a size too.
    const auto sub_item = kestmor::describe_dropped_path(sub);
    ASSERT_TRUE(sub_item);
    EXPECT_TRUE(sub_item->dir);
    EXPECT_FALSE(sub_item->image);
    // A folder's size is whatever stat reports for it, so the test reads that value instead of
    // naming a number.
    struct stat metadata {};
    ASSERT_EQ(::stat(sub.c_str(), &metadata), 0);
    EXPECT_EQ(sub_item->size, std::uint64_t(metadata.st_size));
    const auto link_item = kestmor::describe_dropped_path(link_to_sub);
    ASSERT_TRUE(link_item);
    // The name is the link's own, while dir comes from the folder it points to.
    EXPECT_EQ(link_item->name, "link");
    EXPECT_TRUE(link_item->dir);
    // The picture type comes from the link's own name, which has none.
    EXPECT_EQ(kestmor::describe_dropped_path(link_to_photo),
              (DroppedItem{base + "/shortcut", "shortcut", false, 3, false}));
}

TEST_F(DroppedFiles, TheNameOfAPathWithoutALastComponentIsThePathItself) {
    // For the root and for a path ending in .., the name is the whole path.
    EXPECT_EQ(kestmor::describe_dropped_path("/")->name, "/");
    const auto up = folder.path() / "..";
    EXPECT_EQ(kestmor::describe_dropped_path(up)->name, up.string());
}

TEST_F(DroppedFiles, BytesThatAreNotUtf8BecomeReplacementCharactersInTheTexts) {
    const auto odd = file("caf\xE9.txt", "x");
    const auto item = kestmor::describe_dropped_path(odd);
    ASSERT_TRUE(item);
    // The byte that is not UTF-8 becomes the three-byte replacement character, in the name and in
    // the path alike.
    EXPECT_EQ(item->name, "caf\xEF\xBF\xBD.txt");
    EXPECT_EQ(item->path, folder.path().string() + "/caf\xEF\xBF\xBD.txt");
}

TEST_F(DroppedFiles, APathWithoutMetadataHasNoItem) {
    const auto broken = folder.path() / "broken";
    fs::create_symlink(folder.path() / "missing", broken);
    // Neither a missing path nor a link to one has metadata, so neither gets an item.
    EXPECT_EQ(kestmor::describe_dropped_path(folder.path() / "missing"), std::nullopt);
    EXPECT_EQ(kestmor::describe_dropped_path(broken), std::nullopt);
}

TEST(DroppedItemsJson, IsCompactWithTheKeysInOrder) {
    // An empty list gives an empty array.
    EXPECT_EQ(kestmor::dropped_items_json({}), "[]");
    const std::vector<DroppedItem> items = {
        {"/home/u/a \"b\".png", "a \"b\".png", false, 8388608, true},
        {"/home/u/\xC3\xBC\\dir", "\xC3\xBC\\dir", true, 4096, false},
        {"/tmp/tab\there", "tab\there", false, 0, false},
    };
    // Quotes and backslashes are escaped, a tab becomes backslash t, multi-byte UTF-8 is left as
    // it is, and the five keys keep their order with no spaces.
    EXPECT_EQ(
        kestmor::dropped_items_json(items),
        R"([{"path":"/home/u/a \"b\".png","name":"a \"b\".png","dir":false,"size":8388608,"image":true},)"
        "{\"path\":\"/home/u/\xC3\xBC\\\\dir\",\"name\":\"\xC3\xBC\\\\dir\",\"dir\":true,\"size\":4096,"
        R"("image":false},{"path":"/tmp/tab\there","name":"tab\there","dir":false,"size":0,"image":false}])");
}

TEST_F(DroppedFiles, ADropKeepsAndDescribesTheFirstFortyPaths) {
    Paths paths;
    for (int index = 0; index < 50; ++index) {
        paths.push_back(file("f" + std::to_string(index) + ".txt", "x"));
    }
    // Of 50 paths, the first 40 are described and remembered in order.
    const auto items = kestmor::remember_dropped(paths);
    ASSERT_EQ(items.size(), 40u);
    EXPECT_EQ(items.front().name, "f0.txt");
    EXPECT_EQ(items.back().name, "f39.txt");
    EXPECT_TRUE(kestmor::find_dropped(paths[39].string()));
    EXPECT_FALSE(kestmor::find_dropped(paths[40].string()));
}

TEST_F(DroppedFiles, PathsWithoutMetadataAreStoredButNotDescribed) {
    const Paths missing = {folder.path() / "gone-1", folder.path() / "gone-2"};
    // Missing paths have no items, so the JSON is empty, yet find_dropped still returns them.
    EXPECT_EQ(kestmor::dropped_items_json(kestmor::remember_dropped(missing)), "[]");
    EXPECT_EQ(kestmor::find_dropped(missing[1].string()), missing[1]);
    // Reading it tells why.
    EXPECT_EQ(kestmor::read_dropped_file(missing[1]),
              std::unexpected(std::string("No such file or directory")));
}

TEST_F(DroppedFiles, OnlyTheLatestDropCounts) {
    const auto first = file("first.txt", "1");
    const auto second = file("second.txt", "2");
    kestmor::remember_dropped({first});
    EXPECT_EQ(kestmor::find_dropped(first.string()), first);
    kestmor::remember_dropped({second});
    EXPECT_EQ(kestmor::find_dropped(first.string()), std::nullopt);
    EXPECT_EQ(kestmor::find_dropped(second.string()), second);
    // An empty drop forgets the previous one too.
    kestmor::remember_dropped({});
    EXPECT_EQ(kestmor::find_dropped(second.string()), std::nullopt);
}

TEST_F(DroppedFiles, APathIsFoundByItsDisplayFormAndKeptAsItsOwnBytes) {
    const auto odd = file("caf\xE9.txt", "read through the stored path");
    kestmor::remember_dropped({odd});
    // The display form puts the replacement character where the raw byte was.
    const auto text = folder.path().string() + "/caf\xEF\xBF\xBD.txt";
    const auto found = kestmor::find_dropped(text);
    ASSERT_TRUE(found);
    // The returned path holds the raw byte from disk, so reading opens the real file.
    EXPECT_EQ(found->native(), odd.native());
    EXPECT_EQ(kestmor::read_dropped_file(*found), answer("text", "read through the stored path"));
    // The stored bytes themselves are not a display form.
    EXPECT_EQ(kestmor::find_dropped(odd.string()), std::nullopt);
}

TEST_F(DroppedFiles, ReadsPicturesAndTextsUpToTheirLimits) {
    // Contents exactly at each limit in bytes; the over-limit files are one byte longer and are
    // skipped as big.
    const std::string picture(kestmor::picture_read_limit, '\x89');
    const std::string text(kestmor::text_read_limit, 't');
    struct Case {
        fs::path path;
        nlohmann::ordered_json expected;
    };
    // A text must be valid UTF-8 with no NUL byte, so unfinished sequences and encoded surrogates
    // count as binary. A byte order mark and CRLF line ends pass through unchanged, and an empty
    // file gives an empty text or an empty data URL.
    const std::vector<Case> cases = {
        {file("at-limit.png", picture),
         answer("image", "data:image/png;base64," + webshell::base64_encode(std::string_view(picture)))},
        {file_of_size("over-limit.png", kestmor::picture_read_limit + 1), answer("skip", "big")},
        {file("at-limit.txt", text), answer("text", text)},
        {file_of_size("over-limit.txt", kestmor::text_read_limit + 1), answer("skip", "big")},
        // A picture by its name alone: a text named like one is sent as a picture of its bytes.
        {file("notes.jpg", "just words"), answer("image", "data:image/jpeg;base64,anVzdCB3b3Jkcw==")},
        {file("photo.PNG", "abc"), answer("image", "data:image/png;base64,YWJj")},
        {file(".png", "hidden"), answer("text", "hidden")},
        // Text up to the picture limit that is not named as a picture is too big.
        {file_of_size("large.svg", kestmor::text_read_limit + 1), answer("skip", "big")},
        {file("empty.txt", ""), answer("text", "")},
        {file("anim.gif", ""), answer("image", "data:image/gif;base64,")},
        {file("nul.txt", std::string("text\0more", 9)), answer("skip", "binary")},
        {file("latin1.txt", "caf\xE9"), answer("skip", "binary")},
        {file("cut.txt", "\xE2\x82"), answer("skip", "binary")},
        {file("surrogate.txt", "\xED\xA0\x80"), answer("skip", "binary")},
        {file("bom.txt", "\xEF\xBB\xBFline\r\nline"), answer("text", "\xEF\xBB\xBFline\r\nline")},
        {file("binary.png", std::string("\0\x01\xFF", 3)), answer("image", "data:image/png;base64,AAH/")},
    };
    for (const auto& c : cases) {
        const auto read = kestmor::read_dropped_file(c.path);
        ASSERT_TRUE(read.has_value()) << c.path << ": " << read.error();
        EXPECT_EQ(*read, c.expected) << c.path;
    }
}

TEST_F(DroppedFiles, OnlyRegularFilesAreRead) {
    const auto sub = folder.path() / "sub.txt";
    fs::create_directory(sub);
    const auto pipe = folder.path() / "pipe.txt";
    // mkfifo makes a named pipe, a special file that is not a regular one.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const auto link = folder.path() / "link-to-file";
    fs::create_symlink(file("target.txt", "through a link"), link);
    EXPECT_EQ(kestmor::read_dropped_file(sub), std::unexpected(std::string("not a file")));
    // Nobody writes into the pipe: a read would never end.
    EXPECT_EQ(kestmor::read_dropped_file(pipe), std::unexpected(std::string("not a file")));
    // /dev/null is a character device and is refused like the pipe.
    EXPECT_EQ(kestmor::read_dropped_file("/dev/null"), std::unexpected(std::string("not a file")));
    // A link to a regular file is followed and read.
    EXPECT_EQ(kestmor::read_dropped_file(link), answer("text", "through a link"));
}

// Root passes every permission check; a file-system user id other than 0 takes that power from this thread
// alone, so that the same files are refused to root as to anyone else.
class WithoutRootsFilePowers {
public:
    // Changes the ids only when running as root; for any other user the ordinary permission checks
    // already apply.
    WithoutRootsFilePowers() {
        if (::geteuid() == 0) {
            ::setfsgid(nogroup);
            ::setfsuid(nobody);
        }
    }
    // Gives this thread back root's file-system ids when the guard ends.
    ~WithoutRootsFilePowers() {
        if (::geteuid() == 0) {
            ::setfsuid(0);
            ::setfsgid(0);
        }
    }
    // Not copyable, so the ids are restored exactly once.
    WithoutRootsFilePowers(const WithoutRootsFilePowers&) = delete;
    WithoutRootsFilePowers& operator=(const WithoutRootsFilePowers&) = delete;

private:
    static constexpr uid_t nobody = 65534;
    static constexpr gid_t nogroup = 65534;
};

TEST_F(DroppedFiles, AFileThatCannotBeOpenedAnswersTheSystemsText) {
    const auto locked = file("locked.txt", "secret");
    // Neither file keeps any permission bit.
    fs::permissions(locked, fs::perms::none);
    const auto big = file_of_size("locked-big.txt", kestmor::text_read_limit + 1);
    fs::permissions(big, fs::perms::none);
    // The folder keeps read and search for everyone, so only the files' own bits refuse access.
    fs::permissions(folder.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);

    // Lives to the end of the test, so both reads run without root's file powers.
    const WithoutRootsFilePowers as_anyone;
    EXPECT_EQ(kestmor::read_dropped_file(locked), std::unexpected(std::string("Permission denied")));
    // Too big to be read at all: the size answers before any attempt to open it.
    EXPECT_EQ(kestmor::read_dropped_file(big), answer("skip", "big"));
}

TEST(DragDropHooks, TellThePageOfDragsAndDropsInGuardedCalls) {
    // The count goes into the call as it is, with no upper bound.
    EXPECT_EQ(kestmor::drag_entered_script(50), "window.__kmrDrag&&window.__kmrDrag(true,50)");
    EXPECT_EQ(kestmor::drag_entered_script(1234567), "window.__kmrDrag&&window.__kmrDrag(true,1234567)");
    EXPECT_EQ(kestmor::drag_left_script(), "window.__kmrDrag&&window.__kmrDrag(false,0)");
    // Each call is guarded with &&, so nothing happens if the page has not defined the hook; the
    // drop script ends the drag before handing on the items.
    EXPECT_EQ(kestmor::dropped_script("[]"),
              "window.__kmrDrag&&window.__kmrDrag(false,0);window.__kmrDrop&&window.__kmrDrop([])");
}

} // namespace
