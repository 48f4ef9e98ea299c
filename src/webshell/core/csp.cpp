/*
 * Builds a Content-Security-Policy header: csp_add_sources grows one directive's space-separated
 * source text, and csp_to_header joins the directives in map order as "name sources; name
 * sources".
 */
#include "webshell/core/csp.h"

namespace webshell {

void csp_add_sources(CspDirectives& directives, std::string_view directive,
                     const std::vector<std::string>& sources) {
    auto found = directives.find(directive);
    if (found == directives.end()) {
        // Created empty before the loop, so a call with no sources still adds the directive, which
        // csp_to_header then writes bare.
        found = directives.emplace(std::string(directive), std::string()).first;
    }
    for (const auto& source : sources) {
        // A space goes only between sources: "'self'" plus {"a", "b"} becomes "'self' a b".
        if (!found->second.empty()) {
            found->second += ' ';
        }
        found->second += source;
    }
}

std::string csp_to_header(const CspDirectives& directives) {
    std::string header;
    for (const auto& [name, sources] : directives) {
        if (!header.empty()) {
            header += "; ";
        }
        header += name;
        // A directive with empty sources is written as its name alone, with no trailing space.
        if (!sources.empty()) {
            header += ' ';
            header += sources;
        }
    }
    return header;
}

} // namespace webshell
