#pragma once

#include "webshell/core/geometry.h"
#include "webshell/core/url.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace webshell {

// What a window shows first: one of the app's own local pages (a file name with an optional fragment, such
// as "index.html#/chat", served from the app's own origin) or a remote URL.
struct WindowPage {
    enum class Kind { app_page, remote };
    Kind kind = Kind::app_page;
    std::string location;

    static WindowPage app(std::string file) { return {Kind::app_page, std::move(file)}; }
    static WindowPage remote(std::string url) { return {Kind::remote, std::move(url)}; }
};

// Who started a navigation: the user (a click or a key in the page) or the page on its own (a script, a
// frame's address, a redirect). The engine tells nothing more of where a navigation comes from; in
// particular not whether it is for the page itself or for a frame inside it.
enum class NavigationStart { by_user, by_page };

struct Navigation {
    Url url;
    NavigationStart start = NavigationStart::by_page;
};

// Asked before every navigation of the window's web view and of the frames in its page; true lets it go on,
// false refuses it.
using NavigationHandler = std::function<bool(const Navigation& navigation)>;
// Asked whenever the user asks the page for a new window (a page's own request without a click of the user
// is dropped). The shell never creates one; the handler decides what else happens with the URL.
using NewWindowHandler = std::function<void(const Url& url)>;

// Why a page could not be loaded, where the engine tells it in a way that a user can act on.
enum class LoadFailureReason { other, connection_lost, redirect_loop };

// A load of the window's page that failed: its address, the page that was shown when it began (and still
// is, when there is one) and why it failed.
struct FailedLoad {
    Url url;
    std::optional<Url> shown{};
    LoadFailureReason reason = LoadFailureReason::other;
};

// Asked when the window's page could not be loaded at all (no answer from the network, not an error page of
// the server), for the page to show instead; none leaves the engine's own error page. Loads that were only
// cancelled (a newer navigation took their place, a policy refused them) are not failures.
using LoadFailedHandler = std::function<std::optional<WindowPage>(const FailedLoad& failed)>;

enum class FileDrops { delivered_to_window, off };

// Called on the main thread when Escape is pressed in the window, in place of the page: for a window that
// must answer Escape from the moment it appears, before its page could.
using EscapeHandler = std::function<void()>;

// When a window's page loads. A window that waits is still made at once; its page loads once the other
// windows have begun to show their remote pages (at the latest after a few seconds), or at once when the
// window is shown or its page is used before then (a window shown so early appears when its page has loaded,
// so that nothing typed into it is lost). For a hidden window that only has to be ready when the user calls
// it, so that it takes nothing from the start of the window that the user sees.
enum class PageLoad { at_once, after_other_windows };

// How the window's page is drawn. Software drawing suits a small window of still content: the GPU gains it
// nothing, and its web process saves the memory of a GPU context.
enum class PageDrawing { accelerated, software };

// Where a window goes. A managed window is placed by the window manager, which may move or shrink it to fit
// the work area; an exact one keeps the position and size the program gives it, so that it can cover a whole
// monitor, panels included.
enum class WindowPlacement { managed, exact };

// An opaque colour, 8 bits a channel.
struct RgbColour {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    bool operator==(const RgbColour&) const = default;
};

// Everything a window is built with. Unset fields keep the shell's defaults.
struct WindowSettings {
    std::string label;
    WindowPage page;
    std::string title;
    LogicalSize inner_size{800, 600};
    std::optional<LogicalSize> min_inner_size;
    bool visible = true;
    bool resizable = true;
    bool decorations = true;
    bool always_on_top = false;
    bool centered = false;
    // What the window and its web view show before the page first paints, so that a dark page does not open
    // on a light flash; unset keeps the toolkit's colours.
    std::optional<RgbColour> background_colour;
    // When delivered, the shell takes drops of files on the window and reports them as window events; when
    // off, the page's own drag-and-drop handling stays in charge.
    FileDrops file_drops = FileDrops::delivered_to_window;
    // Control with plus, minus or equals zooms the page, Control with zero resets it; Control with the wheel
    // zooms too.
    bool zoom_hotkeys = false;
    PageLoad page_load = PageLoad::at_once;
    PageDrawing drawing = PageDrawing::accelerated;
    WindowPlacement placement = WindowPlacement::managed;
    NavigationHandler navigation_handler;
    NewWindowHandler new_window_handler;
    LoadFailedHandler load_failed_handler;
    EscapeHandler escape_handler;
};

} // namespace webshell
