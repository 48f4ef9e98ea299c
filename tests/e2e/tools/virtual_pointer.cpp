// A pointer device for the headless compositor of the Wayland test session, which has no input devices of
// its own, so that its seat offers clients no pointer at all.
//
// Usage: virtual_pointer                       adds a pointer to the seat and keeps it there until it ends
//                                              (prints "ready" once the seat has it)
//        virtual_pointer WxH STEP...           moves and presses as a mouse does, then ends: each STEP is
//                                              move:X,Y (a point of the W by H layout, in logical pixels),
//                                              press or release (the left button)
// On the compositor of WAYLAND_DISPLAY; status 1 when it offers no virtual pointers, 2 for a wrong step.
// Each step has reached the compositor before the next is sent, and all of them before the tool ends. The
// seat's own cursor commands (swaymsg seat - cursor) do not do for a drag: they send no motion to the
// window while a button is held.
//
// The compositor's virtual-pointer protocol has no header on Debian 12, so its two interfaces are declared
// here, as the protocol defines them, for the one request this tool makes.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <wayland-client.h>

namespace {

extern const wl_interface virtual_pointer_interface;

const wl_interface* no_types[] = {nullptr, nullptr, nullptr, nullptr, nullptr};
const wl_interface* create_types[] = {&wl_seat_interface, &virtual_pointer_interface};
const wl_interface* create_with_output_types[] = {&wl_seat_interface, &wl_output_interface,
                                                  &virtual_pointer_interface};
const wl_message manager_requests[] = {
    {"create_virtual_pointer", "?on", create_types},
    {"destroy", "", no_types},
    {"create_virtual_pointer_with_output", "2?o?on", create_with_output_types},
};
const wl_message pointer_requests[] = {
    {"motion", "uff", no_types},   {"motion_absolute", "uuuuu", no_types},
    {"button", "uuu", no_types},   {"axis", "uuf", no_types},
    {"frame", "", no_types},       {"axis_source", "u", no_types},
    {"axis_stop", "uu", no_types}, {"axis_discrete", "uufi", no_types},
    {"destroy", "", no_types},
};
const wl_interface manager_interface = {
    "zwlr_virtual_pointer_manager_v1", 2, 3, manager_requests, 0, nullptr};
const wl_interface virtual_pointer_interface = {"zwlr_virtual_pointer_v1", 2, 9,
                                                pointer_requests,          0, nullptr};
constexpr std::uint32_t create_virtual_pointer = 0;
constexpr std::uint32_t motion_absolute = 1;
constexpr std::uint32_t button = 2;
constexpr std::uint32_t frame = 4;
constexpr std::uint32_t left_button = 0x110; // BTN_LEFT

void on_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
    if (std::strcmp(interface, manager_interface.name) == 0) {
        *static_cast<wl_proxy**>(data) =
            static_cast<wl_proxy*>(wl_registry_bind(registry, name, &manager_interface, 1));
    }
}

void on_global_remove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener registry_listener{on_global, on_global_remove};

std::uint32_t event_time = 0;

// Sends one step; false for a step that is not one.
bool send_step(wl_proxy* pointer, std::string_view step, std::uint32_t width, std::uint32_t height) {
    // Event times only need to grow.
    event_time += 10;
    if (step == "press" || step == "release") {
        wl_proxy_marshal_flags(pointer, button, nullptr, 1, 0, event_time, left_button,
                               step == "press" ? 1u : 0u);
    } else if (unsigned x = 0, y = 0; std::sscanf(std::string(step).c_str(), "move:%u,%u", &x, &y) == 2) {
        wl_proxy_marshal_flags(pointer, motion_absolute, nullptr, 1, 0, event_time, x, y, width, height);
    } else {
        return false;
    }
    wl_proxy_marshal_flags(pointer, frame, nullptr, 1, 0);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "virtual_pointer: cannot connect to the compositor\n");
        return 1;
    }
    wl_proxy* manager = nullptr;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, &manager);
    wl_display_roundtrip(display);
    if (!manager) {
        std::fprintf(stderr, "virtual_pointer: the compositor offers no virtual pointers\n");
        wl_display_disconnect(display);
        return 1;
    }
    // No seat named: the compositor's default one.
    wl_proxy* pointer = wl_proxy_marshal_flags(manager, create_virtual_pointer, &virtual_pointer_interface, 1,
                                               0, nullptr, nullptr);
    wl_display_roundtrip(display);
    if (argc > 1) {
        unsigned width = 0;
        unsigned height = 0;
        if (std::sscanf(argv[1], "%ux%u", &width, &height) != 2 || width == 0 || height == 0) {
            std::fprintf(stderr, "virtual_pointer: '%s' is no layout size (WxH)\n", argv[1]);
            return 2;
        }
        for (int index = 2; index < argc; ++index) {
            if (!send_step(pointer, argv[index], width, height)) {
                std::fprintf(stderr, "virtual_pointer: unknown step '%s'\n", argv[index]);
                return 2;
            }
            wl_display_roundtrip(display);
        }
        wl_display_disconnect(display);
        return 0;
    }
    std::puts("ready");
    std::fflush(stdout);
    // The device lives as long as the connection; the process ends when the sandbox ends it.
    while (wl_display_dispatch(display) != -1) {
    }
    wl_display_disconnect(display);
    return 0;
}
