#pragma once

#include <string_view>

namespace kestmor::menu_id {

// The ids that both menus deliver to the menu-event handler; one id means one action in either menu.
inline constexpr std::string_view open = "open";
inline constexpr std::string_view quit = "quit";
inline constexpr std::string_view quick = "quick";
inline constexpr std::string_view reload = "reload";
inline constexpr std::string_view update = "update";
inline constexpr std::string_view capture = "capture";
inline constexpr std::string_view computer = "computer";
inline constexpr std::string_view autostart = "autostart";
inline constexpr std::string_view new_chat = "new";

} // namespace kestmor::menu_id
