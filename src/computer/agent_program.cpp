/*
 * Decides where the build's agent script lies: an absolute setting is used as it is, and a
 * relative one is joined to the folder of the running executable, found through the /proc/self/exe
 * link.
 */
#include "computer/agent_program.h"

#include "config/build_settings.h"
#include "webshell/core/diagnostics.h"

#include <system_error>

namespace kestmor {
namespace {

std::optional<std::filesystem::path> executable_folder() {
    std::error_code error;
    // When this lookup fails, the failure is reported and the script stays unplaced.
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        webshell::report("cannot tell where this program lies, so the agent cannot be found: " +
                         error.message());
        return std::nullopt;
    }
    return executable.parent_path();
}

} // namespace

std::optional<std::filesystem::path>
resolve_agent_script(std::string_view setting,
                     const std::optional<std::filesystem::path>& executable_folder) {
    const std::filesystem::path script(setting);
    if (script.is_absolute()) {
        return script;
    }
    if (!executable_folder) {
        return std::nullopt;
    }
    // For example, the folder /opt/k and the setting agent/main.js give /opt/k/agent/main.js.
    return *executable_folder / script;
}

AgentProgram agent_program_from_build_settings() {
    const std::string_view setting = build_settings::agent_script;
    const std::filesystem::path script(setting);
    return AgentProgram{
        .script = resolve_agent_script(setting, script.is_absolute() ? std::nullopt : executable_folder())};
}

} // namespace kestmor
