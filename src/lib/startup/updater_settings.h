#pragma once

#include "config/app_context.h"
#include "webshell/core/services/updater.h"

#include <memory>
#include <string>
#include <vector>

namespace kestmor {

// The updater's settings from the compiled-in configuration ("updater" service settings and the package
// version) and the command line that a restart repeats.
webshell::UpdaterSettings updater_settings(const AppContext& context, std::vector<std::string> args);

// The platform's updater. The settings are read at each build, so that they may be filled in after the
// service is registered (the configuration is built after the services).
webshell::UpdaterFactory platform_updater_factory(std::shared_ptr<const webshell::UpdaterSettings> settings);

} // namespace kestmor
