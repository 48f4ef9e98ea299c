#include "lib/startup/hidden_flag.h"

#include <algorithm>

namespace kestmor {

bool has_hidden_flag(const std::vector<std::string>& args) {
    // A byte-exact match: an argument that is not valid UTF-8 can never equal the flag.
    return std::ranges::any_of(args, [](const std::string& arg) { return arg == "--hidden"; });
}

} // namespace kestmor
