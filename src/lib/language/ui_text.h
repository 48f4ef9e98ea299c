#pragma once

#include <string>
#include <string_view>

namespace kestmor {

// One of the host's texts in the UI language: each exists as an English and a German literal.
inline std::string ui_text(bool german, std::string_view english, std::string_view german_text) {
    return std::string(german ? german_text : english);
}

} // namespace kestmor
