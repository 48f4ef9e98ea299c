/*
 * Sets the backgrounds of a window and its menu bar through GTK CSS providers that apply to one
 * widget each, and sets the web view's under-page colour through WebKit.
 */
#include "webshell/gtk/gtk_background.h"

#include "webshell/gtk/glib_ptr.h"

#include <cstdio>
#include <string>

namespace webshell::gtk {
namespace {

// A provider that styles only the one widget it is added to, not its children.
void style_widget(GtkWidget* widget, const std::string& css) {
    // The provider goes on the widget's own style context at application priority; a CSS parse
    // error is not reported.
    auto provider = adopt(gtk_css_provider_new());
    gtk_css_provider_load_from_data(provider.get(), css.c_str(), gssize(css.size()), nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

std::string css_hex(RgbColour colour) {
    char text[8];
    // For example, red 255, green 128, blue 0 gives "#ff8000": seven characters plus the
    // terminator fill the 8-byte buffer.
    std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.red, colour.green, colour.blue);
    return text;
}

} // namespace

void paint_window_background(GtkWindow* window, RgbColour colour) {
    style_widget(GTK_WIDGET(window), "window { background-color: " + css_hex(colour) + "; }");
}

void keep_theme_background(GtkWidget* menu_bar) {
    style_widget(menu_bar, "menubar { background-color: @theme_bg_color; }");
}

void paint_view_background(WebKitWebView* view, RgbColour colour, bool app_page) {
    // Channels 0–255 become 0–1 and the colour is fully opaque; 128 becomes about 0.502.
    const GdkRGBA rgba = app_page ? GdkRGBA{colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, 1}
                                  : GdkRGBA{1, 1, 1, 1};
    webkit_web_view_set_background_color(view, &rgba);
}

} // namespace webshell::gtk
