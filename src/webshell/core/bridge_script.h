#pragma once

#include <string>
#include <string_view>

namespace webshell {

// The name of the script message handler over which the bridge script sends its calls.
inline constexpr std::string_view bridge_handler_name = "kestmorBridge";

// The page attribute that marks a drag bar: a primary-button press on such an element, or inside one,
// starts moving the window.
inline constexpr std::string_view drag_region_attribute = "data-kestmor-drag-region";

// A fresh secret for one web view: 32 random bytes as 64 lower-case hex digits.
std::string make_bridge_secret();

// The script that a web view runs at the start of every document in its top frame. It defines
// window.__kestmorIpc.invoke(command, args), which answers a promise, and nothing else global, and turns
// a press on a drag region into the shell's window-dragging command. The secret stays inside the script's
// closure; the host accepts only messages that carry it, so a frame that posts to the handler directly is
// refused. The secret must be hex digits.
std::string bridge_script(std::string_view secret);

} // namespace webshell
