/*
 * Replaces each match left to right, resuming the search just past the inserted text, so inserted
 * text is never searched again.
 */
#include "webshell/core/text_replace.h"

namespace webshell {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

} // namespace webshell
