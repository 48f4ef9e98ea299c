/*
 * Gives every public Window call its thread rule by wrapping the matching *_impl call in a job
 * that on_main hands to the MainThread's call. The answer from that call comes back unchanged,
 * either the job's own result or the error that MainThread's call reports.
 */
#include "webshell/core/window.h"

namespace webshell {

Status Window::show() {
    return on_main<void>([this] { return show_impl(); });
}

Status Window::hide() {
    return on_main<void>([this] { return hide_impl(); });
}

Status Window::focus() {
    return on_main<void>([this] { return focus_impl(); });
}

Status Window::unminimize() {
    return on_main<void>([this] { return unminimize_impl(); });
}

Status Window::close() {
    return on_main<void>([this] { return close_impl(); });
}

std::expected<bool, std::string> Window::is_visible() {
    return on_main<bool>([this] { return is_visible_impl(); });
}

std::expected<bool, std::string> Window::is_focused() {
    return on_main<bool>([this] { return is_focused_impl(); });
}

std::expected<PhysicalSize, std::string> Window::outer_size() {
    return on_main<PhysicalSize>([this] { return outer_size_impl(); });
}

Status Window::set_position(PhysicalPosition position) {
    return on_main<void>([this, position] { return set_position_impl(position); });
}

Status Window::set_size(PhysicalSize size) {
    return on_main<void>([this, size] { return set_size_impl(size); });
}

Status Window::set_background_picture(const RgbaImage& picture) {
    // The picture, URL, script, body, text and callback are captured by reference, so these calls
    // rely on MainThread's call returning only after the job has run.
    return on_main<void>([this, &picture] { return set_background_picture_impl(picture); });
}

Status Window::navigate(const Url& url) {
    return on_main<void>([this, &url] { return navigate_impl(url); });
}

Status Window::eval(const std::string& script) {
    // An empty callback goes to eval_impl, which then has nothing to run when the page finishes.
    return on_main<void>([this, &script] { return eval_impl(script, {}); });
}

Status Window::eval(const std::string& script, std::function<void()> finished) {
    // `finished` is moved out of this call's own parameter only when the job runs. If the job
    // never runs, the callback is never handed on.
    return on_main<void>([this, &script, &finished] { return eval_impl(script, std::move(finished)); });
}

Status Window::call_with_text(const std::string& body, const std::string& text,
                              std::function<void()> finished) {
    return on_main<void>(
        [this, &body, &text, &finished] { return call_with_text_impl(body, text, std::move(finished)); });
}

std::expected<Url, std::string> Window::url() {
    return on_main<Url>([this] { return url_impl(); });
}

Status Window::start_dragging() {
    return on_main<void>([this] { return start_dragging_impl(); });
}

} // namespace webshell
