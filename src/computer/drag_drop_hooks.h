#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace webshell {
class Window;
class WindowEvent;
} // namespace webshell

namespace kestmor {

// The scripts by which the Computer page hears of file drags. Each call is guarded, so that a page without
// the hook ignores it.
std::string drag_entered_script(std::size_t path_count);
std::string drag_left_script();
// `items_json`: the dropped items as compact JSON.
std::string dropped_script(std::string_view items_json);

// The Computer window's listener for file drags: a drag that enters tells the page how many paths it
// carries (all of them, also beyond the 40 that a drop keeps), one that leaves says so, and a drop replaces
// the stored paths and hands the page their items. Other events are ignored. Runs on the main thread.
void on_drag_drop(webshell::Window& window, const webshell::WindowEvent& event);

} // namespace kestmor
