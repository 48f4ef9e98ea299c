#pragma once

#include "webshell/core/geometry.h"
#include "webshell/core/menu.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace webshell {

class App;

enum class MouseButton { left, right, middle };
enum class MouseButtonState { pressed, released };

// What happened on a tray icon. Which of these a desktop reports depends on its tray host.
struct TrayIconEvent {
    enum class Kind { click, double_click, enter, move, leave };
    Kind kind = Kind::click;
    // The id of the icon.
    std::string id;
    // Where the pointer was, in physical pixels (0, 0 when the host does not say).
    PhysicalPosition position;
    // For clicks and double clicks.
    MouseButton button = MouseButton::left;
    MouseButtonState button_state = MouseButtonState::released;
};

using TrayIconEventHandler = std::function<void(App& app, const TrayIconEvent& event)>;

// An RGBA picture: rows top to bottom, four bytes per pixel.
struct RgbaPicture {
    std::vector<std::uint8_t> pixels;
    int width = 0;
    int height = 0;
};

struct TrayIconSettings {
    std::string id;
    RgbaPicture picture;
    // A template picture is a mark whose shape alone counts (only its alpha is used); the shell draws it in
    // a colour that suits the panel.
    bool template_picture = false;
    std::string tooltip;
    std::shared_ptr<Menu> menu;
    // When false, a left click goes to the event handler and the menu opens on the other button.
    bool menu_on_left_click = true;
    TrayIconEventHandler on_event;
};

} // namespace webshell
