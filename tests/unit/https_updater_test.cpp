// The updater's transfers against a local HTTPS server (a Node.js script with a throwaway certificate
// authority made for the test) and its download, verification and hand-over to the installer.
#include "computer/find_executable.h"
#include "support/scratch_folder.h"
#include "webshell/core/base64.h"
#include "webshell/linux/child_process.h"
#include "webshell/linux/https_fetch.h"
#include "webshell/linux/https_updater.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Minisign test data: keys, payloads and prepared signatures under the sigs folder. The tests
// below read all three.
const std::filesystem::path vectors = std::filesystem::path(KESTMOR_TESTDATA_DIR) / "minisign";

// Reads a whole file as bytes. A file that does not exist yet reads as an empty string, and both
// the readiness wait and requests() depend on that.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

// Looks the name up along PATH. An unset PATH is searched as empty, which gives no result rather
// than a crash.
std::optional<std::filesystem::path> program(std::string_view name) {
    const char* path = std::getenv("PATH");
    return kestmor::find_executable(name, path ? path : "");
}

// The server, its certificate authority and the folder it serves, shared by the tests of one process.
struct TestServer {
    // Holds the certificates, the served root and the ready file. It belongs to the server for the
    // whole suite.
    test_support::ScratchFolder folder{"kestmor-https-test"};
    std::optional<webshell::ChildProcess> process;
    std::string origin;
    std::filesystem::path ca_bundle;
    // Empty only when every setup step succeeded. SetUp skips each test with this text otherwise.
    std::string failure;

    // Setup runs in a fixed order: find bash and node, make a certificate authority and a server
    // certificate for localhost, start the node server on the root folder, then wait for it to
    // write its port. Any failed step records why and returns, leaving origin empty.
    TestServer() {
        const auto bash = program("bash");
        const auto node = program("node");
        if (!bash || !node) {
            failure = "bash and node are needed";
            return;
        }
        const auto certs = folder.path() / "certs";
        auto made = webshell::start_child(
            {.program = *bash,
             .arguments = {std::string(KESTMOR_SOURCE_DIR) + "/tests/fixtures/stand-in-service/make-certs.sh",
                           certs.string(), "localhost"}});
        // The script must both start and exit with ChildExit{0, 0}. Otherwise the certificate
        // files it should have written are not relied on.
        if (!made || made->process.wait() != webshell::ChildExit{0, 0}) {
            failure = "the test certificates could not be made";
            return;
        }
        // Every limits() call passes this bundle, so the fetch trusts the throwaway authority.
        ca_bundle = certs / "ca.crt";
        const auto root = folder.path() / "root";
        std::filesystem::create_directories(root);
        const auto ready = folder.path() / "ready";
        auto started = webshell::start_child(
            {.program = *node,
             .arguments = {std::string(KESTMOR_SOURCE_DIR) + "/tests/fixtures/https-test-server/server.mjs",
                           "--cert", (certs / "server.crt").string(), "--key",
                           (certs / "server.key").string(), "--root", root.string(), "--ready",
                           ready.string()}});
        if (!started) {
            failure = started.error();
            return;
        }
        process = std::move(started->process);
        // Polls at most 500 times, 20 ms apart, so the server gets about 10 s to write the ready
        // file.
        for (int attempt = 0; attempt < 500 && read_file(ready).empty(); ++attempt) {
            std::this_thread::sleep_for(20ms);
        }
        const std::string port = read_file(ready);
        if (port.empty()) {
            failure = "the test server did not start";
            return;
        }
        origin = "https://localhost:" + port;
    }

    // The server both serves this folder and writes requests.log into it.
    std::filesystem::path root() const { return folder.path() / "root"; }
    std::string url(std::string_view path) const { return origin + std::string(path); }
    // A file served as "hello.txt" is fetched at /files/hello.txt, as the tests below do.
    void serve(const std::string& name, std::string_view contents) const {
        folder.write("root/" + name, contents);
    }
    // One line per request, such as "GET /stall\n". The log is empty until the server logs a
    // request.
    std::string requests() const { return read_file(root() / "requests.log"); }

    // The default cap is 1 << 20 = 1048576 bytes. The 1 s stall timeout makes a silent server fail
    // fast, and callers copy this value and then change single fields.
    webshell::HttpsLimits limits(std::uint64_t max_bytes = 1 << 20) const {
        return {.max_bytes = max_bytes, .connect_timeout = 5s, .stall_timeout = 1s, .ca_bundle = ca_bundle};
    }
};

// Shares one server across all tests of a suite: it is made once before the first test and deleted
// after the last.
class HttpsTest : public testing::Test {
protected:
    static void SetUpTestSuite() { server = new TestServer(); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    // A server that failed to start turns every test into a skip with its reason, rather than a
    // failure.
    void SetUp() override {
        if (!server->failure.empty()) {
            GTEST_SKIP() << server->failure;
        }
    }
    static TestServer* server;
};
TestServer* HttpsTest::server = nullptr;

using HttpsFetch = HttpsTest;

// The same file is read once directly and once through the server's /redirect endpoint, and both
// must give the same body.
TEST_F(HttpsFetch, ReadsABodyDirectlyAndThroughAnHttpsRedirect) {
    server->serve("hello.txt", "hello over https");
    for (const auto& url :
         {server->url("/files/hello.txt"), server->url("/redirect?to=" + server->url("/files/hello.txt"))}) {
        const auto body = webshell::fetch_https_text(url, server->limits());
        ASSERT_TRUE(body) << url << ": " << body.error();
        EXPECT_EQ(*body, "hello over https");
    }
}

TEST_F(HttpsFetch, FailsWithATextThatNamesTheFault) {
    server->serve("hello.txt", "hello over https");
    struct Case {
        std::string url;
        webshell::HttpsLimits limits;
        std::string expected_text;
    };
    const auto http_url =
        "http://localhost:" + server->origin.substr(server->origin.rfind(':') + 1) + "/files/hello.txt";
    // Clearing the bundle is the only change, so this case can fail only on the trust check.
    auto system_trust = server->limits();
    system_trust.ca_bundle.clear();
    // The drip sends 320 bytes a second for 20 s and never stalls.
    auto at_least_a_kilobyte_a_second = server->limits();
    // The drip never pauses, so the 1 s stall timeout never fires. Only the 1024 bytes a second
    // average, checked after 1 s, can stop it, because 320 is below 1024.
    at_least_a_kilobyte_a_second.min_average_bytes_per_second = 1024;
    at_least_a_kilobyte_a_second.min_average_after = 1s;
    // A 304 also counts as a failure. The size cases exceed their caps by one byte for the plain
    // body and by 100000 bytes for the chunked body.
    const Case cases[] = {
        {server->url("/status/404"), server->limits(), "answered 404"},
        {server->url("/status/500"), server->limits(), "answered 500"},
        {server->url("/status/304"), server->limits(), "answered 304"},
        {http_url, server->limits(), "not https"},
        {server->url("/redirect?to=" + http_url), server->limits(), "not https"},
        // The test authority is not in the system's store: the certificate check is on.
        {server->url("/files/hello.txt"), system_trust, "certificate"},
        {server->url("/stall"), server->limits(), "stalled"},
        {server->url("/drip/400"), at_least_a_kilobyte_a_second, "the download is too slow"},
        {server->url("/bytes/2049"), server->limits(2048), "larger than 2048 bytes"},
        {server->url("/chunked-bytes/300000"), server->limits(200000), "larger than 200000 bytes"},
    };
    for (const auto& [url, limits, expected_text] : cases) {
        const auto body = webshell::fetch_https_text(url, limits);
        ASSERT_FALSE(body) << url;
        EXPECT_NE(body.error().find(expected_text), std::string::npos) << url << ": " << body.error();
        // Each error text must also name the URL that was asked for, including the case that goes
        // through a redirect.
        EXPECT_NE(body.error().find(url), std::string::npos) << body.error();
    }
}

// The cap is inclusive: 2048 bytes pass here, while 2049 fail above. The average-speed check is on
// as well, and a fast local body must still meet it.
TEST_F(HttpsFetch, TakesABodyOfExactlyTheLimit) {
    auto limits = server->limits(2048);
    limits.min_average_bytes_per_second = 1024;
    limits.min_average_after = 1s;
    for (const char* path : {"/bytes/2048", "/chunked-bytes/2048"}) {
        const auto body = webshell::fetch_https_text(server->url(path), limits);
        ASSERT_TRUE(body) << path << ": " << body.error();
        EXPECT_EQ(body->size(), 2048u);
    }
}

// The stop of a program that is ending: requested before the transfer, from inside the sink while a body
// trickles in, or from another thread while the server sends nothing. Each transfer would otherwise run for
// far longer than the bound, which only tells "ends" from "hangs".
TEST_F(HttpsFetch, GivesUpSoonOnceStopIsRequestedAndFeedsTheSinkNoMore) {
    // The 60 s stall timeout cannot end any case within the 15 s bound, so only the stop can.
    auto limits = server->limits();
    limits.stall_timeout = 60s;
    // The three stop points are: before the transfer starts, from inside the sink on the third
    // piece, and from this thread while the server sends nothing.
    enum class StopAt { before_start, third_piece, while_the_server_stalls };
    struct Case {
        const char* name;
        std::string url;
        StopAt stop_at;
        std::size_t pieces;
    };
    // The expected sink calls per case are 0 when stopped before the start, 3 when the sink itself
    // stops, and 1 for the single piece the stall endpoint sends before it goes silent.
    const Case cases[] = {
        {"before start", server->url("/drip/400"), StopAt::before_start, 0},
        {"third piece", server->url("/drip/400"), StopAt::third_piece, 3},
        {"while the server stalls", server->url("/stall"), StopAt::while_the_server_stalls, 1},
    };
    for (const auto& c : cases) {
        std::stop_source stop;
        if (c.stop_at == StopAt::before_start) {
            stop.request_stop();
        }
        // These counters are atomic because the sink runs on the async thread while this thread
        // reads them afterwards.
        std::atomic<std::size_t> pieces = 0;
        std::atomic<std::size_t> pieces_after_stop = 0;
        // Lets this thread wait until the first bytes arrive, so the stop lands during the
        // server's silence rather than before the request.
        std::promise<void> first_piece;
        const webshell::HttpsBodySink sink =
            [&](std::span<const std::uint8_t>) -> std::expected<void, std::string> {
            // Counts any piece delivered after the stop. Every case expects none.
            if (stop.stop_requested()) {
                ++pieces_after_stop;
            }
            const auto seen = ++pieces;
            // Only the first piece fulfils the promise, since setting a promise a second time
            // throws.
            if (seen == 1) {
                first_piece.set_value();
            }
            if (c.stop_at == StopAt::third_piece && seen == 3) {
                stop.request_stop();
            }
            return {};
        };
        const auto started = std::chrono::steady_clock::now();
        // Runs the fetch on its own thread so this thread is free to request the stop while the
        // fetch blocks.
        auto fetching = std::async(
            std::launch::async, [&] { return webshell::fetch_https(c.url, limits, sink, stop.get_token()); });
        if (c.stop_at == StopAt::while_the_server_stalls) {
            first_piece.get_future().wait();
            stop.request_stop();
        }
        const auto fetched = fetching.get();
        // 15 s is well below both the 20 s drip and the 60 s stall timeout, so passing shows that
        // the stop ended the transfer.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 15s) << c.name;
        ASSERT_FALSE(fetched) << c.name;
        EXPECT_NE(fetched.error().find("the program is ending"), std::string::npos) << fetched.error();
        EXPECT_NE(fetched.error().find(c.url), std::string::npos) << fetched.error();
        EXPECT_EQ(pieces, c.pieces) << c.name;
        EXPECT_EQ(pieces_after_stop, 0u) << c.name;
    }
}

TEST_F(HttpsFetch, AStopThatIsNeverRequestedChangesNothing) {
    std::stop_source never;
    // /drip/5 sends five pieces of 16 bytes, 80 'b' bytes in all. This is also why /drip/400, at
    // 6400 bytes and 320 bytes a second, takes 20 s.
    const auto body = webshell::fetch_https_text(server->url("/drip/5"), server->limits(), never.get_token());
    ASSERT_TRUE(body) << body.error();
    EXPECT_EQ(*body, std::string(5 * 16, 'b'));
}

// Selects how minisign signs: prehashed is its default, and legacy adds -l.
enum class Signing { prehashed, legacy };

// The payload's minisign signature file, made now with the first test key and `trusted_comment`.
std::string sign(const std::filesystem::path& payload, const std::string& trusted_comment, Signing signing) {
    // Without minisign the test is marked failed and gets an empty signature, so the check that
    // uses it then fails as well.
    const auto minisign = program("minisign");
    if (!minisign) {
        ADD_FAILURE() << "minisign is needed";
        return {};
    }
    test_support::ScratchFolder folder{"kestmor-signature"};
    const auto signature = folder.path() / "package.minisig";
    // The minisign flags are: -S to sign, -s for the secret key, -m for the file to sign, -x for
    // where to write the signature, and -t for the trusted comment.
    std::vector<std::string> arguments = {"-S",
                                          "-s",
                                          (vectors / "keys/test-key-1.key").string(),
                                          "-m",
                                          payload.string(),
                                          "-x",
                                          signature.string(),
                                          "-t",
                                          trusted_comment};
    if (signing == Signing::legacy) {
        arguments.push_back("-l");
    }
    auto signer = webshell::start_child({.program = *minisign, .arguments = std::move(arguments)});
    if (!signer || signer->process.wait() != webshell::ChildExit{0, 0}) {
        ADD_FAILURE() << "minisign could not sign " << payload;
        return {};
    }
    // The signature text is read before the scratch folder goes out of scope at return.
    return read_file(signature);
}

// The trusted comment minisign writes for the package of version 0.6.0.
const std::string package_comment = "timestamp:1797424253\tfile:kestmor-0.6.0-linux-x86_64.tar.gz\thashed";

// The updater with the first test key of the signature vectors, a package and its signatures from them.
class HttpsUpdaterTest : public HttpsTest {
protected:
    // Starts the server first, then makes the signatures once for the whole suite: two modes times
    // three comments gives six signatures of the same 1 MiB payload, keyed by (comment, mode).
    static void SetUpTestSuite() {
        HttpsTest::SetUpTestSuite();
        const auto payload = vectors / "payloads/random-1MiB.bin";
        signatures = new std::map<std::pair<std::string, Signing>, std::string>();
        for (const auto signing : {Signing::prehashed, Signing::legacy}) {
            for (const auto& comment :
                 {package_comment,
                  std::string("timestamp:1797424253\tfile:kestmor-0.4.0-linux-x86_64.tar.gz"),
                  std::string("file:random-1MiB.bin")}) {
                (*signatures)[{comment, signing}] = sign(payload, comment, signing);
            }
        }
    }
    // Frees the signatures before the base class removes the server, the reverse of the setup
    // order.
    static void TearDownTestSuite() {
        delete signatures;
        signatures = nullptr;
        HttpsTest::TearDownTestSuite();
    }

    // A skipped test returns at once, because the server it would serve files from did not start.
    void SetUp() override {
        HttpsTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        // Each test starts with no downloads, so download_folder_is_empty() sees only what this
        // test left behind.
        std::filesystem::remove_all(downloads.path());
        server->serve("package.tar.gz", read_file(vectors / "payloads/random-1MiB.bin"));
        // The install callback renames flipped.tar.gz away, so every test serves it again.
        server->serve("flipped.tar.gz", read_file(vectors / "payloads/random-1MiB-modified.bin"));
        // Removing the log lets a test check exactly which requests it caused itself.
        std::filesystem::remove(server->root() / "requests.log");
    }

    // `package_stall` is short by default so that a stalled download fails fast.
    std::unique_ptr<webshell::HttpsUpdater> make_updater(std::stop_token ending = {},
                                                         std::chrono::seconds package_stall = 1s) {
        // Version 0.5.1 makes a manifest for 0.6.0 count as newer and one for 0.5.1 as not newer.
        webshell::UpdaterSettings settings{
            .endpoints = {server->url("/files/latest.json")},
            .pubkey = webshell::base64_encode(read_file(vectors / "keys/test-key-1.pub")),
            .current_version = "0.5.1",
            .restart_args = {"kestmor", "--hidden"},
        };
        webshell::HttpsUpdaterOptions options{
            .download_folder = downloads.path() / "updates",
            .manifest_limits = server->limits(),
            .package_limits =
                [&] {
                    // 4 << 20 = 4194304 bytes admits the 1 MiB payload and refuses the
                    // 5000000-byte body.
                    auto limits = server->limits(4 << 20);
                    limits.stall_timeout = package_stall;
                    return limits;
                }(),
            .install = [this](int package, const std::string& version,
                              std::stop_token) -> std::expected<void, std::string> {
                // What the installer reads is the open file, whatever its name names by now.
                const auto name = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(package));
                // After this rename a reopen by path would read the modified payload. The tests
                // expect the original bytes in installed, which only the open descriptor can give.
                std::filesystem::rename(server->root() / "flipped.tar.gz", name);
                // Records the bytes behind the descriptor together with the version it was
                // installed as.
                installed.push_back({read_descriptor(package), version});
                struct stat folder {};
                ::stat(name.parent_path().c_str(), &folder);
                // Masking with 07777 keeps only the permission bits of the download's folder,
                // which is compared with 0700.
                folder_mode = folder.st_mode & 07777;
                return {};
            },
            .restart =
                [](const std::vector<std::string>&) -> std::expected<webshell::ProgramRestart, std::string> {
                // Every restart fails in these tests.
                return std::unexpected("not restarted in tests");
            },
            .ending = std::move(ending),
        };
        auto updater = webshell::HttpsUpdater::create(std::move(settings), std::move(options));
        EXPECT_TRUE(updater) << updater.error();
        // A failed create is recorded by the EXPECT and yields nullptr, so ASSERT_TRUE(updater) in
        // the test then stops it.
        return updater ? std::move(*updater) : nullptr;
    }

    // Uses a signature file prepared in advance from the vectors rather than one made by sign().
    webshell::Release release(const char* package, const char* signature_file) const {
        return {"0.6.0", server->url(std::string("/files/") + package),
                read_file(vectors / "sigs" / signature_file)};
    }
    // The release 0.6.0 of the served file `package`, with a signature of the 1 MiB payload made now.
    webshell::Release signed_release(const char* package, Signing signing = Signing::prehashed,
                                     const std::string& comment = package_comment) const {
        // at() throws for a (comment, mode) pair that SetUpTestSuite did not sign.
        return {"0.6.0", server->url(std::string("/files/") + package), signatures->at({comment, signing})};
    }
    // Uses pread from offset 0 upwards, so the result neither depends on nor moves the
    // descriptor's own position. It stops at end of file (0) or on an error (-1) and returns what
    // it has read so far.
    static std::string read_descriptor(int fd) {
        std::string contents;
        char buffer[65536];
        for (off_t offset = 0;;) {
            const auto got = ::pread(fd, buffer, sizeof buffer, offset);
            if (got <= 0) {
                return contents;
            }
            contents.append(buffer, std::size_t(got));
            offset += got;
        }
    }

    bool download_folder_is_empty() const {
        const auto folder = downloads.path() / "updates";
        // A folder that was never made counts as empty.
        return !std::filesystem::exists(folder) || std::filesystem::is_empty(folder);
    }

    test_support::ScratchFolder downloads{"kestmor-updater-downloads"};
    // Each entry is the installed bytes and the version, one entry per install call.
    std::vector<std::pair<std::string, std::string>> installed;
    // Permission bits of the download's folder as seen during the last install.
    unsigned folder_mode = 0;
    // Built once per suite and looked up by signed_release().
    static std::map<std::pair<std::string, Signing>, std::string>* signatures;
};
std::map<std::pair<std::string, Signing>, std::string>* HttpsUpdaterTest::signatures = nullptr;

TEST_F(HttpsUpdaterTest, ChecksTheConfiguredManifest) {
    const auto updater = make_updater();
    ASSERT_TRUE(updater);
    const auto entry = [&](const char* version) {
        // The check reads the version and package URL from this entry. The signature value "sig"
        // is not examined by check().
        return nlohmann::json{
            {"version", version},
            {"platforms",
             {{"linux-x86_64", {{"url", server->url("/files/package.tar.gz")}, {"signature", "sig"}}}}}}
            .dump();
    };
    server->serve("latest.json", entry("0.6.0"));
    const auto found = updater->check();
    ASSERT_TRUE(std::holds_alternative<webshell::Release>(found));
    EXPECT_EQ(std::get<webshell::Release>(found).version, "0.6.0");
    EXPECT_EQ(std::get<webshell::Release>(found).package_url, server->url("/files/package.tar.gz"));

    // A version equal to the current one is not a release.
    server->serve("latest.json", entry("0.5.1"));
    EXPECT_TRUE(std::holds_alternative<webshell::NoRelease>(updater->check()));

    // A body that is not JSON is a failure, not a missing release.
    server->serve("latest.json", "<html>maintenance</html>");
    EXPECT_TRUE(std::holds_alternative<webshell::UpdaterFailure>(updater->check()));

    // Once the manifest is removed the server answers 404, and the failure text must show that
    // code.
    std::filesystem::remove(server->root() / "latest.json");
    const auto missing = updater->check();
    ASSERT_TRUE(std::holds_alternative<webshell::UpdaterFailure>(missing));
    EXPECT_NE(std::get<webshell::UpdaterFailure>(missing).display_text.find("404"), std::string::npos);
}

TEST_F(HttpsUpdaterTest, InstallsAVerifiedPackageAndRemovesTheDownload) {
    const auto updater = make_updater();
    ASSERT_TRUE(updater);
    for (const auto signing : {Signing::prehashed, Signing::legacy}) {
        // The recorded installs and the served flipped file are reset for each mode, because one
        // install changes both.
        installed.clear();
        server->serve("flipped.tar.gz", read_file(vectors / "payloads/random-1MiB-modified.bin"));
        const auto done = updater->download_and_install(signed_release("package.tar.gz", signing));
        ASSERT_TRUE(done) << done.error();
        ASSERT_EQ(installed.size(), 1u);
        EXPECT_EQ(installed[0].first, read_file(vectors / "payloads/random-1MiB.bin"));
        EXPECT_EQ(installed[0].second, "0.6.0");
        // The folder holding the download must be readable by its owner only.
        EXPECT_EQ(folder_mode, 0700u);
        EXPECT_TRUE(download_folder_is_empty());
    }
}

TEST_F(HttpsUpdaterTest, RefusesAPackageThatFailsItsSignatureOrItsDownload) {
    const auto updater = make_updater();
    ASSERT_TRUE(updater);
    struct Case {
        webshell::Release release;
        std::string expected_text;
    };
    // The cases are: modified bytes with the original's signature in both modes, a missing file,
    // and a body over the 4 MiB package cap.
    const Case cases[] = {
        {signed_release("flipped.tar.gz"), "does not match its signature"},
        {signed_release("flipped.tar.gz", Signing::legacy), "does not match its signature"},
        {signed_release("missing.tar.gz"), "answered 404"},
        {{"0.6.0", server->url("/bytes/5000000"), signed_release("package.tar.gz").signature}, "larger than"},
    };
    for (const auto& [bad_release, expected_text] : cases) {
        const auto done = updater->download_and_install(bad_release);
        ASSERT_FALSE(done) << bad_release.package_url;
        EXPECT_NE(done.error().find(expected_text), std::string::npos) << done.error();
        EXPECT_TRUE(installed.empty());
        // A refused package must leave nothing in the download folder.
        EXPECT_TRUE(download_folder_is_empty()) << bad_release.package_url;
    }
}

// A signature that can never verify, a genuine one made for another version's package (an older release
// offered as a newer one) or a version that could name a folder outside the versions is refused before a
// byte of the package is asked for.
TEST_F(HttpsUpdaterTest, RefusesAForeignSignatureOrAPathLikeVersionWithoutDownloading) {
    const auto updater = make_updater();
    ASSERT_TRUE(updater);
    auto path_like = signed_release("package.tar.gz");
    // A version with path steps, refused before anything is downloaded.
    path_like.version = "../../0.6.0";
    // Each case pairs a release with the text its refusal must contain: a key mismatch, a tampered
    // comment, an empty file, a comment naming another file, another version, or a version that is
    // a path.
    const std::pair<webshell::Release, std::string> cases[] = {
        {release("package.tar.gz", "valid/hello.txt.prehashed.key2.minisig"), "another key"},
        {release("package.tar.gz", "invalid/hello.txt.prehashed.trusted-comment-tampered.minisig"),
         "does not verify"},
        {release("package.tar.gz", "invalid/empty-file.minisig"), "unusable"},
        {release("package.tar.gz", "valid/random-1MiB.bin.prehashed.minisig"), "names another package file"},
        {signed_release("package.tar.gz", Signing::prehashed,
                        "timestamp:1797424253\tfile:kestmor-0.4.0-linux-x86_64.tar.gz"),
         "not one for version 0.6.0"},
        {signed_release("package.tar.gz", Signing::legacy, "file:random-1MiB.bin"),
         "names another package file"},
        {path_like, "not a plain semantic version"},
    };
    for (const auto& [bad_release, expected_text] : cases) {
        const auto done = updater->download_and_install(bad_release);
        ASSERT_FALSE(done) << bad_release.signature;
        EXPECT_NE(done.error().find(expected_text), std::string::npos) << done.error();
    }
    EXPECT_TRUE(installed.empty());
    // SetUp removed the log, so an empty log means no case made any request at all.
    EXPECT_EQ(server->requests(), "");
}

// A program that is ending neither asks for the manifest nor goes on with a package, and keeps no download.
TEST_F(HttpsUpdaterTest, GivesUpTheCheckAndTheDownloadWhenTheProgramEnds) {
    std::stop_source ending;
    // The 60 s stall timeout leaves only the ending token able to end the download within 15 s.
    const auto updater = make_updater(ending.get_token(), 60s);
    ASSERT_TRUE(updater);
    // A package that stalls after its first bytes: only the stop ends its download within the bound.
    const auto stalling =
        webshell::Release{"0.6.0", server->url("/stall"), signed_release("package.tar.gz").signature};
    const auto started = std::chrono::steady_clock::now();
    auto downloading =
        std::async(std::launch::async, [&] { return updater->download_and_install(stalling); });
    // Waits up to about 10 s for the server to log the request, so the stop comes in the middle of
    // the download.
    for (int attempt = 0; attempt < 500 && server->requests().empty(); ++attempt) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_EQ(server->requests(), "GET /stall\n");
    // Ending the program is requested through the token the updater was made with, not through a
    // parameter of the call.
    ending.request_stop();
    const auto downloaded = downloading.get();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
    ASSERT_FALSE(downloaded);
    EXPECT_NE(downloaded.error().find("the program is ending"), std::string::npos) << downloaded.error();
    EXPECT_TRUE(installed.empty());
    EXPECT_TRUE(download_folder_is_empty());

    // Once stopped, nothing more is asked of the server.
    const auto checked = updater->check();
    // The check must fail on its own, without asking the server for the manifest.
    ASSERT_TRUE(std::holds_alternative<webshell::UpdaterFailure>(checked));
    EXPECT_NE(std::get<webshell::UpdaterFailure>(checked).display_text.find("the program is ending"),
              std::string::npos);
    EXPECT_FALSE(updater->download_and_install(signed_release("package.tar.gz")));
    EXPECT_TRUE(installed.empty());
    EXPECT_TRUE(download_folder_is_empty());
    // The log is unchanged, so neither the check nor the second download reached the server.
    EXPECT_EQ(server->requests(), "GET /stall\n");
}

TEST_F(HttpsUpdaterTest, IsNotBuiltFromAnUnusableKeyOrWithoutAnEndpoint) {
    const webshell::UpdaterSettings good{
        .endpoints = {server->url("/files/latest.json")},
        .pubkey = webshell::base64_encode(read_file(vectors / "keys/test-key-1.pub")),
        .current_version = "0.5.1",
        .restart_args = {}};
    // Only the download folder is set, which is enough for create to succeed with good settings.
    const webshell::HttpsUpdaterOptions options{.download_folder = downloads.path()};
    ASSERT_TRUE(webshell::HttpsUpdater::create(good, options));

    auto bad_key = good;
    bad_key.pubkey = webshell::base64_encode(read_file(vectors / "keys/malformed/wrong-algorithm-Ex.pub"));
    auto no_endpoint = good;
    no_endpoint.endpoints.clear();
    for (const auto& settings : {bad_key, no_endpoint}) {
        // The factory is checked as well. It returns a callable, and calling that callable yields
        // the refusal with a non-empty text.
        const auto made = webshell::make_https_updater_factory(settings, options)({});
        ASSERT_FALSE(made);
        EXPECT_FALSE(made.error().empty());
    }
}

} // namespace

namespace {

// XDG_CACHE_HOME is used only when it is absolute. Otherwise the folder falls back to HOME/.cache,
// and with neither variable set the result is empty.
TEST(UpdateDownloadFolder, LiesInTheUserCacheAndIgnoresARelativeCacheHome) {
    test_support::SavedEnvironment saved({"XDG_CACHE_HOME", "HOME"});
    setenv("HOME", "/home/someone", 1);
    setenv("XDG_CACHE_HOME", "/var/cache/someone", 1);
    EXPECT_EQ(webshell::update_download_folder("com.kestmor.desktop"),
              "/var/cache/someone/com.kestmor.desktop/updates");
    // A relative cache home is ignored, so the folder is built from HOME instead.
    setenv("XDG_CACHE_HOME", "relative/cache", 1);
    EXPECT_EQ(webshell::update_download_folder("com.kestmor.desktop"),
              "/home/someone/.cache/com.kestmor.desktop/updates");
    unsetenv("XDG_CACHE_HOME");
    unsetenv("HOME");
    // With neither variable set the result is an empty path rather than one relative to the
    // current folder.
    EXPECT_EQ(webshell::update_download_folder("com.kestmor.desktop"), "");
}

} // namespace
