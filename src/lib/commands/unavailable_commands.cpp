/*
 * Answers the Computer commands without doing their work. Each one passes its caller and
 * computer_label to unavailable, which answers an accepted caller with not_available_error and a
 * refused caller with the refusal that command names. Five of them (remove, reveal, state, stop,
 * open) refuse with null and six with a "not allowed" error. The unnamed parameters keep each
 * signature as declared.
 */
#include "lib/commands/unavailable_commands.h"

#include "lib/commands/caller_checks.h"
#include "shared/window_labels.h"

#include <initializer_list>

namespace kestmor {
namespace {

// What a refused caller gets from a command.
enum class Refusal { null, empty_list, not_allowed };

// not_allowed breaks out of the switch, so the error return below also covers any value outside
// the enum.
webshell::InvokeResult refused(Refusal refusal) {
    switch (refusal) {
    case Refusal::null:
        return nullptr;
    case Refusal::empty_list:
        // An empty JSON array; none of the commands here asks for it.
        return nlohmann::ordered_json::array();
    case Refusal::not_allowed:
        break;
    }
    return std::unexpected("not allowed");
}

// The caller is checked first, so a refused caller gets its refusal and never the unavailable
// error.
webshell::InvokeResult unavailable(webshell::Window& caller, std::initializer_list<std::string_view> labels,
                                   Refusal refusal) {
    if (!is_internal_window(caller, labels)) {
        return refused(refusal);
    }
    // Every accepted caller gets the same text, copied from the constant.
    return std::unexpected(std::string(not_available_error));
}

} // namespace

webshell::InvokeResult computer_read_dropped(webshell::App&, webshell::Window& caller, std::string) {
    return unavailable(caller, {computer_label}, Refusal::not_allowed);
}

webshell::InvokeResult computer_add_dropped_folder(webshell::App&, webshell::Window& caller, std::string) {
    return unavailable(caller, {computer_label}, Refusal::not_allowed);
}

webshell::InvokeResult computer_pick_files(webshell::App&, webshell::Window& caller) {
    return unavailable(caller, {computer_label}, Refusal::not_allowed);
}

webshell::InvokeResult computer_add_folder(webshell::App&, webshell::Window& caller) {
    return unavailable(caller, {computer_label}, Refusal::not_allowed);
}

webshell::InvokeResult computer_remove_folder(webshell::App&, webshell::Window& caller, std::string) {
    return unavailable(caller, {computer_label}, Refusal::null);
}

webshell::InvokeResult computer_reveal(webshell::App&, webshell::Window& caller, std::string) {
    return unavailable(caller, {computer_label}, Refusal::null);
}

webshell::InvokeResult computer_start(webshell::App&, webshell::Window& caller, std::string,
                                      std::optional<bool>) {
    return unavailable(caller, {computer_label}, Refusal::not_allowed);
}

webshell::InvokeResult computer_state(webshell::App&, webshell::Window& caller, std::optional<std::string>) {
    return unavailable(caller, {computer_label}, Refusal::null);
}

webshell::InvokeResult computer_stop(webshell::App&, webshell::Window& caller, std::string) {
    return unavailable(caller, {computer_label}, Refusal::null);
}

webshell::InvokeResult computer_open(webshell::App&, webshell::Window& caller, std::string) {
    return unavailable(caller, {computer_label}, Refusal::null);
}

webshell::InvokeResult computer_send(webshell::App&, webshell::Window& caller, std::string, nlohmann::json) {
    return unavailable(caller, {computer_label}, Refusal::not_allowed);
}

} // namespace kestmor
