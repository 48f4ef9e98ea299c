#pragma once

#include "shared/internal_window.h"
#include "shared/window_labels.h"
#include "webshell/core/invoke.h"

#include <string_view>

namespace kestmor {

// What a Computer command answers until its body is built: a refused caller gets what it will get then,
// every accepted caller this error.
inline constexpr std::string_view not_available_error = "not available in this version";

// What a refused caller gets from a command.
enum class Refusal { null, not_allowed };

inline webshell::InvokeResult not_yet_available(webshell::Window& caller, Refusal refusal) {
    if (!is_internal_window(caller, {computer_label})) {
        if (refusal == Refusal::null) {
            return nullptr;
        }
        return std::unexpected("not allowed");
    }
    return std::unexpected(std::string(not_available_error));
}

} // namespace kestmor
