/*
 * Reads a release manifest from JSON and turns it into an UpdateCheck: a failure, no release, or a
 * release with its version text, package address and signature text. All size, type and format
 * checks run before the version comparison, so a malformed manifest fails even when its version is
 * not newer. failure puts "the release manifest" before each failure text.
 */
#include "webshell/core/update/release_manifest.h"

#include "webshell/core/json_text.h"
#include "webshell/core/url.h"

#include <string>

namespace webshell {
namespace {

UpdaterFailure failure(std::string text) {
    return UpdaterFailure{"the release manifest " + std::move(text)};
}

// Returns a pointer into the parsed document, valid while the document lives, or null when the key
// is missing or its value is not a string.
const std::string* string_member(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

} // namespace

UpdateCheck read_release_manifest(std::string_view manifest_text, const SemanticVersion& running_version,
                                  std::string_view platform) {
    // The byte limit is checked before parsing, so oversized text never reaches the JSON parser.
    if (manifest_text.size() > release_manifest_max_bytes) {
        return failure("is too large");
    }
    const auto manifest = parse_json(manifest_text);
    if (!manifest) {
        return failure("is not JSON: " + manifest.error());
    }
    if (!manifest->is_object()) {
        return failure("is not a JSON object");
    }

    const std::string* const version_text = string_member(*manifest, "version");
    if (!version_text) {
        return failure("has no version text");
    }
    // The length is checked before the version is parsed.
    if (version_text->size() > release_version_max_bytes) {
        return failure("names a version that is too long");
    }
    const auto version = parse_semantic_version(*version_text);
    if (!version) {
        return failure("names a malformed version: " + version.error());
    }

    const auto platforms = manifest->find("platforms");
    if (platforms == manifest->end() || !platforms->is_object()) {
        return failure("has no platforms");
    }
    const auto entry = platforms->find(std::string(platform));
    if (entry == platforms->end() || !entry->is_object()) {
        return failure("has no package for " + std::string(platform));
    }
    const std::string* const url_text = string_member(*entry, "url");
    if (!url_text) {
        return failure("has no package address for " + std::string(platform));
    }
    // Only an https URL with a non-empty host and no user name or password passes; the release
    // carries the URL's serialised href.
    const auto url = parse_url(*url_text);
    if (!url || url->scheme() != "https" || !url->host_record() || url->host_record()->empty() ||
        !url->username().empty() || !url->password().empty()) {
        return failure("names a package address that is not a plain https URL");
    }
    const std::string* const signature = string_member(*entry, "signature");
    // The signature text is only checked for presence and length here; it is not parsed.
    if (!signature || signature->empty()) {
        return failure("has no package signature for " + std::string(platform));
    }
    if (signature->size() > release_signature_max_bytes) {
        return failure("has a package signature that is too long");
    }

    // A version whose precedence is equal to or below the running one, such as 1.2.0 against a
    // running 1.2.0, gives no release.
    if (compare_precedence(*version, running_version) <= 0) {
        return NoRelease{};
    }
    // The version is passed on as the manifest's own text.
    return Release{*version_text, url->href(), *signature};
}

} // namespace webshell
