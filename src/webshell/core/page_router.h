#pragma once

#include "webshell/core/csp.h"
#include "webshell/core/embedded_pages.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace webshell {

// The placeholder that every local page carries in its style element's nonce attribute; each response
// replaces it with a fresh nonce that the response's policy allows.
inline constexpr std::string_view style_nonce_placeholder = "__KESTMOR_STYLE_NONCE__";

struct PageResponse {
    int status = 0;
    std::string media_type;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// Answers requests for the app's own local origin from the embedded page table, and from nothing else:
// a path that is not a key of the table is "not found", never a file from disk.
class PageRouter {
public:
    // Keeps its own copy of the table's index (the stored bytes stay in the program's read-only data).
    PageRouter(const EmbeddedPages& pages, CspDirectives policy);

    // `path` is the URL path of app://localhost/<file>, e.g. "/index.html"; a query or fragment is ignored.
    // Safe to call from several threads at once.
    PageResponse serve(std::string_view path) const;

private:
    PageResponse serve_page(std::string_view key, std::string body) const;

    EmbeddedPages m_pages;
    // The base policy with the script hashes of every page already added to script-src.
    CspDirectives m_policy;
};

} // namespace webshell
