#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace webshell {

// A content security policy as a map from directive name to its sources, one text of sources separated by
// single spaces. Written out in name order; the order of directives carries no meaning to a browser.
using CspDirectives = std::map<std::string, std::string, std::less<>>;

// Appends sources to one directive (creating it when absent), keeping the existing sources first.
void csp_add_sources(CspDirectives& directives, std::string_view directive,
                     const std::vector<std::string>& sources);

// The policy as the text of a Content-Security-Policy header: "name sources; name sources".
std::string csp_to_header(const CspDirectives& directives);

} // namespace webshell
