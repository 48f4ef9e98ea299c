#pragma once

#include "webshell/core/invoke.h"

namespace webshell {
class App;
class Window;
} // namespace webshell

namespace kestmor {

// The capture commands of the quick, Computer and capture pages. Each checks its caller first; a refused
// caller gets the answer its page can live with (an error, null or an empty list) and nothing happens.

// Starts a capture for the calling window and answers once it runs (null) or could not start (its error).
void capture_begin(webshell::App& app, webshell::Window& caller, webshell::InvokeReply reply);
// The finished shots, for the window that started the last capture; any other window gets none.
webshell::InvokeResult capture_take(webshell::App& app, webshell::Window& caller);
// Ends the capture and keeps its shots.
webshell::InvokeResult capture_done(webshell::App& app, webshell::Window& caller);
// Ends the capture and drops its shots.
webshell::InvokeResult capture_cancel(webshell::App& app, webshell::Window& caller);

} // namespace kestmor
