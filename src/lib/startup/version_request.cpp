#include "lib/startup/version_request.h"

namespace kestmor {

// Any extra argument makes it false, for example {prog, "--version", "-x"}.
bool is_version_request(const std::vector<std::string>& args) {
    return args.size() == 2 && args[1] == "--version";
}

} // namespace kestmor
