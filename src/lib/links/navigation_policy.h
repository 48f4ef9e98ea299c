#pragma once

namespace webshell {
class App;
class Url;
struct Navigation;
} // namespace webshell

namespace kestmor {

// Decides every navigation in the main window's web view, its page's frames included. The engine does not
// say whether a navigation is for the page or for a frame inside it, only whether the user started it: so
// only what the user started reaches `main_navigation_policy`. What the page starts on its own (a frame's
// address, a sandboxed frame's script, a redirect) loads only where the main window would load it in place
// and is otherwise refused: nothing is opened or acted on that the user did not ask for.
bool decide_main_window_navigation(webshell::App& app, const webshell::Navigation& navigation);

// Asked before every navigation of the main window. Allows data, blob, about and https URLs (any host), the
// app's own custom scheme, and http only on the app's own local host name. A link of the program's own
// scheme is refused and acted on in place; everything else is refused and handed to the system opener, so
// the user's browser or mail program gets it and the service page stays where it is.
bool main_navigation_policy(webshell::App& app, const webshell::Url& url);

// Asked whenever the main window's page wants a new window: the URL, whatever its scheme, goes to the
// system opener and no window is made.
void open_new_window_externally(webshell::App& app, const webshell::Url& url);

} // namespace kestmor
