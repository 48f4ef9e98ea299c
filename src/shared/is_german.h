#pragma once

#include "shared/ui_language.h"

#include <string>
#include <vector>

namespace kestmor {

// Whether the host's texts are German: the first of the user's preferred languages begins with "de" in any
// case (de, de-DE, DE-CH). Asked afresh at every use.
bool is_german();

// The same decision for a given list of preferred languages, most preferred first.
bool is_german(const std::vector<std::string>& preferred_languages);

// The language of the host's texts now, by is_german().
inline UiLanguage current_ui_language() {
    return is_german() ? UiLanguage::german : UiLanguage::english;
}

} // namespace kestmor
