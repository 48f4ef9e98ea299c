#pragma once

#include <cstdint>
#include <string>

namespace webshell {

// Sizes and positions in logical pixels, the unit in which windows are laid out before the monitor's scale
// factor is applied.
struct LogicalSize {
    double width = 0;
    double height = 0;
};

// Sizes and positions in physical (device) pixels.
struct PhysicalSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// Who decides where a shown window goes: the program (X11, whose window managers take its request), or
// the compositor alone (Wayland, where a client has no say and never learns where the pointer is).
enum class WindowPositions { set_by_program, chosen_by_compositor };

// The pointer's place on the screen in physical pixels.
struct CursorPosition {
    double x = 0;
    double y = 0;
};

struct Monitor {
    std::string name;
    PhysicalPosition position;
    PhysicalSize size;
    double scale_factor = 1;
    // The part that the desktop leaves to windows (the monitor less its panels and docks); an empty size
    // where it is not known.
    PhysicalPosition work_position{};
    PhysicalSize work_size{};

    // Whether the point lies on this monitor: the left and top edges belong to it, the right and bottom do
    // not.
    bool contains(double x, double y) const {
        return x >= position.x && y >= position.y && x < double(position.x) + size.width &&
               y < double(position.y) + size.height;
    }
};

} // namespace webshell
