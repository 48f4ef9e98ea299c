/*
 * Defines the shared pending version and the install flag; each reader takes its lock and returns
 * a copy.
 */
#include "update/update_state.h"

namespace kestmor {

webshell::Synchronized<std::optional<std::string>> PENDING_VERSION;
webshell::Synchronized<bool> INSTALLING{false};

std::optional<std::string> read_pending_version() {
    return *PENDING_VERSION.lock();
}

bool read_installing() {
    return *INSTALLING.lock();
}

} // namespace kestmor
