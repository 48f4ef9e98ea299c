#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace kestmor {

// The agent script that every start runs, decided once at setup and kept in the application's state. The
// script is not part of this program; a start checks each time that it is there.
struct AgentProgram {
    // None when it could not be placed (a relative setting and no known folder of the executable).
    std::optional<std::filesystem::path> script;
};

// The script named by `setting`: an absolute path as it is, a relative one against `executable_folder`.
std::optional<std::filesystem::path>
resolve_agent_script(std::string_view setting, const std::optional<std::filesystem::path>& executable_folder);

// The build's agent script against the folder of the running executable.
AgentProgram agent_program_from_build_settings();

} // namespace kestmor
