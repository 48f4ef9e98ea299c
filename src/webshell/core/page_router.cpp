/*
 * Serves app-origin requests by looking up the path in the embedded table and Brotli-decoding the
 * stored bytes for each request. HTML pages get a per-response style nonce written into their body
 * and a Content-Security-Policy header built from the base policy, the page's own script hashes
 * and that nonce. Other assets are returned with a media type picked from their suffix and no
 * extra headers.
 */
#include "webshell/core/page_router.h"

#include "webshell/core/base64.h"
#include "webshell/core/brotli_decode.h"
#include "webshell/core/text_replace.h"

#include <array>
#include <cstdlib>
#include <sodium.h>

namespace webshell {
namespace {

constexpr std::size_t nonce_bytes = 16;

// Any other suffix, or none, is served as raw bytes.
std::string media_type_of(std::string_view key) {
    if (key.ends_with(".html")) {
        return "text/html; charset=utf-8";
    }
    if (key.ends_with(".js")) {
        return "text/javascript; charset=utf-8";
    }
    if (key.ends_with(".css")) {
        return "text/css";
    }
    return "application/octet-stream";
}

PageResponse plain_response(int status, std::string text) {
    return {status, "text/plain; charset=utf-8", {}, std::move(text)};
}

std::string fresh_nonce() {
    // Sixteen random bytes encode to 24 base64 characters.
    std::array<std::uint8_t, nonce_bytes> bytes{};
    randombytes_buf(bytes.data(), bytes.size());
    return base64_encode(bytes);
}

} // namespace

PageRouter::PageRouter(const EmbeddedPages& pages, CspDirectives policy)
    : m_pages(pages), m_policy(std::move(policy)) {
    // randombytes_buf is safe from several threads only once libsodium is initialised. Initialising fails
    // only on a system without a source of randomness, where no nonce can be made and libsodium itself
    // would abort on the first one.
    if (sodium_init() < 0) {
        std::abort();
    }
    csp_add_sources(m_policy, "script-src", m_pages.script_hashes);
}

PageResponse PageRouter::serve(std::string_view path) const {
    // For "/index.html?x=1#top" the key is "/index.html"; the leading slash stays, so keys are
    // matched exactly as written.
    const std::string_view key = path.substr(0, path.find_first_of("?#"));
    const EmbeddedAsset* asset = m_pages.find(key);
    if (asset == nullptr) {
        return plain_response(404, "not found");
    }
    auto body = brotli_decode(asset->brotli);
    if (!body) {
        // A 500 is answered when stored bytes fail to decode, naming the file and the decoder's
        // error.
        return plain_response(500, "corrupt embedded file " + std::string(key) + ": " + body.error());
    }
    // Only HTML bodies get a nonce and a policy header; scripts and styles are returned untouched.
    if (key.ends_with(".html")) {
        return serve_page(key, std::move(*body));
    }
    return {200, media_type_of(key), {}, std::move(*body)};
}

PageResponse PageRouter::serve_page(std::string_view key, std::string body) const {
    const std::string nonce = fresh_nonce();
    replace_all(body, style_nonce_placeholder, nonce);

    // The policy is copied per response, so nonces never pile up in the shared policy and
    // concurrent requests do not touch it.
    CspDirectives policy = m_policy;
    if (const auto own = m_pages.page_hashes.find(key); own != m_pages.page_hashes.end()) {
        // A page without its own entry in page_hashes gets only the shared script hashes.
        csp_add_sources(policy, "script-src", own->second);
    }
    csp_add_sources(policy, "style-src", {"'nonce-" + nonce + "'"});

    PageResponse response{200, media_type_of(key), {}, std::move(body)};
    response.headers.emplace_back("Content-Security-Policy", csp_to_header(policy));
    return response;
}

} // namespace webshell
