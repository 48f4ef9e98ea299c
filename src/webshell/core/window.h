#pragma once

#include "webshell/core/geometry.h"
#include "webshell/core/main_thread.h"
#include "webshell/core/rgba_image.h"
#include "webshell/core/url.h"

#include <expected>
#include <functional>
#include <string>

namespace webshell {

using Status = std::expected<void, std::string>;

// A window of the application with its one web view. Every public call is safe from any thread: it runs on
// the main thread, inline when the caller is already there, and otherwise the caller waits for its answer.
// Backends implement the protected *_impl calls, which always run on the main thread.
class Window {
public:
    virtual ~Window() = default;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    const std::string& label() const { return m_label; }

    Status show();
    Status hide();
    // Raises the window and gives it the keyboard focus; this also activates the application.
    Status focus();
    Status unminimize();
    // Closes the window for good (no close request is raised).
    Status close();
    std::expected<bool, std::string> is_visible();
    // Whether the window is the one with the keyboard focus.
    std::expected<bool, std::string> is_focused();
    std::expected<PhysicalSize, std::string> outer_size();
    // Places the window's outer top-left corner.
    Status set_position(PhysicalPosition position);
    Status set_size(PhysicalSize size);
    // Shows `picture`, stretched over the window, wherever its page draws nothing: from the window's first
    // frame until the page covers it, and under a page whose background is transparent. The window keeps a
    // copy until it closes.
    Status set_background_picture(const RgbaImage& picture);

    Status navigate(const Url& url);
    // Starts the script in the page and returns at once: neither its result nor its failure comes back.
    Status eval(const std::string& script);
    // The same, and `finished` runs on the main thread once the page has run the script or it has failed
    // there; not when this call fails.
    Status eval(const std::string& script, std::function<void()> finished);
    // Runs `body` in the page as the body of a function whose one parameter, `text`, holds the given UTF-8
    // text, and `finished` as eval does. The text reaches the page as a value, not as part of a script's
    // source: the engine keeps the scripts it has run, with their texts, for a while, so that many large
    // texts evaluated as scripts would each hold the page's memory until then.
    Status call_with_text(const std::string& body, const std::string& text, std::function<void()> finished);
    // The URL that the web view shows now.
    std::expected<Url, std::string> url();
    // Starts moving the window with the pointer while the button that was pressed in it stays down, as a
    // title bar would; fails when no button is held.
    Status start_dragging();

protected:
    Window(std::string label, MainThread& main_thread)
        : m_label(std::move(label)), m_main_thread(main_thread) {}

    virtual Status show_impl() = 0;
    virtual Status hide_impl() = 0;
    virtual Status focus_impl() = 0;
    virtual Status unminimize_impl() = 0;
    virtual Status close_impl() = 0;
    virtual std::expected<bool, std::string> is_visible_impl() = 0;
    virtual std::expected<bool, std::string> is_focused_impl() = 0;
    virtual std::expected<PhysicalSize, std::string> outer_size_impl() = 0;
    virtual Status set_position_impl(PhysicalPosition position) = 0;
    virtual Status set_size_impl(PhysicalSize size) = 0;
    virtual Status set_background_picture_impl(const RgbaImage& picture) = 0;
    virtual Status navigate_impl(const Url& url) = 0;
    // `finished` may be empty: then nothing waits for the page.
    virtual Status eval_impl(const std::string& script, std::function<void()> finished) = 0;
    virtual Status call_with_text_impl(const std::string& body, const std::string& text,
                                       std::function<void()> finished) = 0;
    virtual std::expected<Url, std::string> url_impl() = 0;
    virtual Status start_dragging_impl() = 0;

private:
    template <class T, class Job>
    std::expected<T, std::string> on_main(Job job) {
        return m_main_thread.call<T>(std::move(job));
    }

    std::string m_label;
    MainThread& m_main_thread;
};

} // namespace webshell
