/*
 * Builds the scripts that tell the Computer page about file drags, and routes the window's
 * drag-enter, drag-leave and drop events to them. On a drop, the stored paths are replaced first,
 * and only then does the page get their items.
 */
#include "computer/drag_drop_hooks.h"

#include "computer/dropped_paths.h"
#include "webshell/core/window.h"
#include "webshell/core/window_event.h"

namespace kestmor {

std::string drag_entered_script(std::size_t path_count) {
    // A drag that carries 3 paths runs window.__kmrDrag(true,3).
    return "window.__kmrDrag&&window.__kmrDrag(true," + std::to_string(path_count) + ")";
}

std::string drag_left_script() {
    return "window.__kmrDrag&&window.__kmrDrag(false,0)";
}

std::string dropped_script(std::string_view items_json) {
    // A drop also ends the drag, so the page clears its drag state before it receives the items.
    std::string script = drag_left_script() + ";window.__kmrDrop&&window.__kmrDrop(";
    script.append(items_json).append(")");
    return script;
}

void on_drag_drop(webshell::Window& window, const webshell::WindowEvent& event) {
    switch (event.kind()) {
    case webshell::WindowEventKind::drag_entered:
        (void)window.eval(drag_entered_script(event.paths().size()));
        break;
    case webshell::WindowEventKind::drag_left:
        (void)window.eval(drag_left_script());
        break;
    case webshell::WindowEventKind::file_drop:
        (void)window.eval(dropped_script(dropped_items_json(remember_dropped(event.paths()))));
        break;
    default:
        break;
    }
}

} // namespace kestmor
