// The release manifest: whatever it holds, a release is only ever a higher, plain semantic version that can
// name a folder, with a plain https package address and a signature text within its bound.
#include "fuzz_check.h"
#include "webshell/core/update/release_manifest.h"
#include "webshell/core/url.h"

#include <cstdint>
#include <string_view>
#include <variant>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const webshell::SemanticVersion running{.major = 1, .minor = 4, .patch = 2};
    const auto check = webshell::read_release_manifest(text, running);
    if (const auto* failure = std::get_if<webshell::UpdaterFailure>(&check)) {
        FUZZ_CHECK(!failure->display_text.empty());
        return 0;
    }
    const auto* release = std::get_if<webshell::Release>(&check);
    if (!release) {
        return 0;
    }
    FUZZ_CHECK(release->version.size() <= webshell::release_version_max_bytes);
    const auto version = webshell::parse_semantic_version(release->version);
    FUZZ_CHECK(version && webshell::compare_precedence(*version, running) > 0);
    FUZZ_CHECK(release->version.find('/') == std::string::npos && release->version != "." &&
               release->version != "..");
    const auto url = webshell::parse_url(release->package_url);
    FUZZ_CHECK(url && url->href() == release->package_url);
    FUZZ_CHECK(url->scheme() == "https" && url->host_record() && !url->host_record()->empty());
    FUZZ_CHECK(url->username().empty() && url->password().empty());
    FUZZ_CHECK(!release->signature.empty() &&
               release->signature.size() <= webshell::release_signature_max_bytes);
    return 0;
}
