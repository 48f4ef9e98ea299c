/*
 * Checks build_page_table. It reads a pages folder, checks its pages, compresses each plain file
 * into its own Brotli stream under the key "/" plus the file name, and collects the SHA-256
 * sources of the scripts; table_source turns the resulting table into C++ source. PagesFolder
 * gives each test a fresh temporary folder. page() builds a minimal page that follows the
 * conventions, so each test varies only what it checks. Streams are decoded back with
 * brotli_decode to show that the bytes survive as written.
 */
#include "page_embedding.h"
#include "webshell/core/brotli_decode.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>

namespace {

namespace fs = std::filesystem;
using kestmor::embed::build_page_table;

// A pages folder of its own for one test, removed afterwards.
class PagesFolder {
public:
    // A random number in the name keeps tests from sharing a folder unless two draws collide.
    PagesFolder()
        : m_path(fs::temp_directory_path() / ("kestmor-pages-" + std::to_string(std::random_device()()))) {
        fs::create_directories(m_path);
    }
    // The error_code overload keeps the destructor from throwing when removal fails.
    ~PagesFolder() {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    PagesFolder(const PagesFolder&) = delete;
    PagesFolder& operator=(const PagesFolder&) = delete;

    void write(const std::string& name, std::string_view bytes) const {
        // Binary mode writes the bytes unchanged, so hashes and decoded streams can be compared
        // exactly.
        std::ofstream(m_path / name, std::ios::binary) << bytes;
    }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

// The body goes before the script, which stays last so the page passes the conventions.
std::string page(std::string_view script, std::string_view body = "<p>x</p>") {
    return "<!doctype html><html><head><style nonce=\"__KESTMOR_STYLE_NONCE__\"></style></head><body>" +
           std::string(body) + "<script src=\"" + std::string(script) + "\"></script></body></html>";
}

// The placeholder is replaced before hashing, so the listed hash is that of the served text.
// files.at(1) is start.js because keys are sorted and /index.html comes before /start.js.
TEST(PageEmbedding, TheServiceOriginIsBuiltInBeforeTheScriptIsHashed) {
    const PagesFolder folder;
    folder.write("index.html", page("start.js"));
    folder.write("start.js",
                 "const a = \"__KESTMOR_SERVICE_ORIGIN__\"; const b = \"__KESTMOR_SERVICE_ORIGIN__/x\";");
    const auto table = build_page_table(folder.path(), {.service_origin = "https://service.test"});
    ASSERT_TRUE(table) << table.error();

    const std::string served = "const a = \"https://service.test\"; const b = \"https://service.test/x\";";
    EXPECT_EQ(table->script_hashes, std::vector<std::string>{kestmor::embed::script_hash_source(served)});
    const auto& script = table->files.at(1);
    ASSERT_EQ(script.key, "/start.js");
    EXPECT_EQ(webshell::brotli_decode(script.brotli).value_or(""), served);
}

// A dotfile is skipped, so this folder yields no files, no hashes and no pages, yet table_source
// still emits the table function.
TEST(PageEmbedding, EmptyFolderGivesAnEmptyTable) {
    const PagesFolder folder;
    folder.write(".gitkeep", "");
    const auto table = build_page_table(folder.path());
    ASSERT_TRUE(table) << table.error();
    EXPECT_TRUE(table->files.empty());
    EXPECT_TRUE(table->script_hashes.empty());
    EXPECT_TRUE(table->page_keys.empty());
    EXPECT_NE(
        kestmor::embed::table_source(*table).find("webshell::EmbeddedPages kestmor::embedded_page_table()"),
        std::string::npos);
}

TEST(PageEmbedding, EachFileIsItsOwnStreamUnderItsKey) {
    const PagesFolder folder;
    const std::map<std::string, std::string> files = {
        {"index.html", page("start.js")}, {"start.js", "start();\n"}, {"quick.html", page("quick.js")},
        {"quick.js", "quick();\n"},       {"shared.css", "p{}"},      {"empty.js", ""},
    };
    for (const auto& [name, bytes] : files) {
        folder.write(name, bytes);
    }
    folder.write(".index.html.swp", "editor leftovers");
    const auto table = build_page_table(folder.path());
    ASSERT_TRUE(table) << table.error();

    std::vector<std::string> keys;
    for (const auto& file : table->files) {
        keys.push_back(file.key);
        const auto bytes = webshell::brotli_decode(file.brotli);
        ASSERT_TRUE(bytes) << file.key;
        EXPECT_EQ(*bytes, files.at(file.key.substr(1))) << file.key;
        EXPECT_EQ(file.served_bytes, bytes->size());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"/empty.js", "/index.html", "/quick.html", "/quick.js",
                                              "/shared.css", "/start.js"}));
    EXPECT_EQ(table->page_keys, (std::vector<std::string>{"/index.html", "/quick.html"}));

    // Known digests (sha256sum | xxd -r -p | base64), so a wrong digest or encoding cannot hide.
    EXPECT_EQ(table->script_hashes, (std::vector<std::string>{
                                        "'sha256-+ESjkQmxkyaPhtk6WP6rFWnP8sPoTyr8tWvBcXcvP/s='", // start.js
                                        "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='", // empty.js
                                        "'sha256-55Uv0AKFEToxmDsi5fTmMQ1bnHj5yRywNgbcPSsJVqA='", // quick.js
                                    }));
}

// Four different problems are set up, and the one error text must report all of them, each under
// its path. So the build reports every problem and does not stop at the first.
TEST(PageEmbedding, RefusesAFolderThatBreaksTheRules) {
    const PagesFolder folder;
    folder.write("index.html", page("start.js", "<button onclick=\"go()\">Go</button>"));
    folder.write("start.js", "");
    folder.write("capture.html", page("capture.js"));
    folder.write("my page.js", "");
    fs::create_directories(folder.path() / "assets");
    const auto table = build_page_table(folder.path());
    ASSERT_FALSE(table);
    const std::string& error = table.error();
    for (const std::string& expected : std::vector<std::string>{
             (folder.path() / "index.html").string() +
                 ": line 1: <button> has the inline event handler onclick",
             "[rule: no inline event handler]",
             (folder.path() / "capture.html").string() +
                 ": line 1: its script capture.js is not in the folder",
             "[rule: the page's own script is in the folder]",
             (folder.path() / "my page.js").string() + ": a file name may hold only",
             (folder.path() / "assets").string() + ": only plain files are embedded",
         }) {
        EXPECT_NE(error.find(expected), std::string::npos) << "missing: " << expected << "\nin:\n" << error;
    }
}

// A path that does not exist is refused with "not a folder" instead of giving an empty table.
TEST(PageEmbedding, MissingFolderIsAnError) {
    const auto table = build_page_table(fs::temp_directory_path() / "kestmor-no-such-pages-folder");
    ASSERT_FALSE(table);
    EXPECT_NE(table.error().find("not a folder"), std::string::npos);
}

} // namespace
