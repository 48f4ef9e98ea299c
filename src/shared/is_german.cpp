#include "shared/is_german.h"

#include "webshell/core/percent_encoding.h"
#include "webshell/core/preferred_languages.h"

#include <string_view>

namespace kestmor {
namespace {

char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

} // namespace

bool is_german(const std::vector<std::string>& preferred_languages) {
    if (preferred_languages.empty()) {
        return false;
    }
    const std::string& first = preferred_languages.front();
    if (!webshell::is_well_formed_utf8(first) || first.size() < 2) {
        return false;
    }
    // No character outside ASCII lower-cases to "d" or "e", so comparing the first two bytes after ASCII
    // lower-casing gives what full Unicode lower-casing of the first two characters would.
    return ascii_lower(first[0]) == 'd' && ascii_lower(first[1]) == 'e';
}

bool is_german() {
    return is_german(webshell::preferred_languages());
}

} // namespace kestmor
