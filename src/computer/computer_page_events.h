#pragma once

#include <string_view>

namespace webshell {
class App;
}

namespace kestmor {

// What an event is to the queue of page events: a streamed text ("delta") holds the whole text so far, so
// a newer one of the same folder right behind it makes it needless.
enum class PageEvent { streamed_text, other };

// Hands one event (its compact JSON text) of the folder's agent to the Computer page's hook, when the
// window `computer` exists. Callable from any thread and never waits for the main thread: events queue up
// in arrival order, and one evaluation on the main thread takes all that have come since the last one, so
// that a fast agent costs the page one script per turn of the main loop, not one per event. The next
// evaluation starts once the page has run the last one, so that a page that falls behind gets larger
// evaluations, not a backlog that keeps it from drawing; after an evaluation that carried a streamed text,
// the next one waits a frame (16 ms) besides. While events wait, a streamed text replaces the one of the
// same folder right before it. What waits is bounded (64 MiB): beyond it the oldest waiting events are
// dropped, with a line on standard error, and the page has them again from the log when a folder is opened.
void send_to_computer_page(webshell::App& app, std::string_view event_json, std::string_view folder,
                           PageEvent kind = PageEvent::other);

} // namespace kestmor
