#pragma once

namespace webshell {
class App;
}

namespace kestmor {

// Places the quick window on the monitor under the pointer (centred, a quarter of the way down), shows and
// focuses it and tells its page that it was shown. Does nothing when there is no quick window; every failed
// step is skipped. May be called from any thread.
void show_quick_window(webshell::App& app);

// Hides the quick window if there is one.
void hide_quick_window(webshell::App& app);

} // namespace kestmor
