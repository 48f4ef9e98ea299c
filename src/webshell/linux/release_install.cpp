#include "webshell/linux/release_install.h"

namespace webshell {

std::expected<void, std::string> install_release_package(const std::filesystem::path&, const std::string&) {
    return std::unexpected(std::string("installing is not available in this build"));
}

} // namespace webshell
