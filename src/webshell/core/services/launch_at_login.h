#pragma once

#include <expected>
#include <string>

namespace webshell {

// Starts the program when the user logs in.
class LaunchAtLogin {
public:
    virtual ~LaunchAtLogin() = default;
    // Whether the program is set to start at login.
    virtual std::expected<bool, std::string> is_enabled() = 0;
    virtual std::expected<void, std::string> enable() = 0;
    virtual std::expected<void, std::string> disable() = 0;
};

} // namespace webshell
