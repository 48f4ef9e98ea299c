#include "webshell/linux/program_restart.h"

namespace webshell {

std::string restart_program(const std::vector<std::string>&) {
    return "restart is not available";
}

} // namespace webshell
