/*
 * Binary-searches the key-sorted asset table and returns null unless some key matches exactly.
 */
#include "webshell/core/embedded_pages.h"

#include <algorithm>

namespace webshell {

const EmbeddedAsset* EmbeddedPages::find(std::string_view key) const {
    const auto found = std::ranges::lower_bound(assets, key, {}, &EmbeddedAsset::key);
    // lower_bound returns the first key not below the one sought, so equality must still be
    // checked.
    if (found == assets.end() || found->key != key) {
        return nullptr;
    }
    return &*found;
}

} // namespace webshell
