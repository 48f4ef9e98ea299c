#pragma once

#include "webshell/core/window_settings.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace webshell::gtk {

// Paints the window itself in `colour`: until the web view has its first frame, the window's own background
// is what shows where the page will be.
void paint_window_background(GtkWindow* window, RgbColour colour);

// Gives a menu bar the theme's window colour, which it otherwise takes from the window it sits in; a window
// painted in a page's colour would leave the menu's texts on a background they were not made for.
void keep_theme_background(GtkWidget* menu_bar);

// The colour the web view paints under a page that sets no background of its own. The app's own pages are
// made for `colour`; any other page gets the engine's usual white, so that a page of the web without styles
// (a proxy's error page, say) stays readable.
void paint_view_background(WebKitWebView* view, RgbColour colour, bool app_page);

} // namespace webshell::gtk
