/*
 * Turns a native path into its stored display text: ill-formed UTF-8 is replaced first, and then a
 * leading extended-length prefix is stripped.
 */
#include "computer/display_path.h"

#include "webshell/core/percent_encoding.h"

#include <string_view>

namespace kestmor {

std::string display_path(const std::filesystem::path& path) {
    constexpr std::string_view extended_length_prefix = R"(\\?\)";
    std::string text = webshell::replace_invalid_utf8(path.native());
    if (text.starts_with(extended_length_prefix)) {
        text.erase(0, extended_length_prefix.size());
    }
    return text;
}

} // namespace kestmor
