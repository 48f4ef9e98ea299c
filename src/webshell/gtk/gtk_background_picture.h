#pragma once

#include "webshell/core/rgba_image.h"

#include <cairo.h>
#include <gtk/gtk.h>
#include <memory>
#include <webkit2/webkit2.h>

namespace webshell::gtk {

// A picture that a window shows behind its web view: the window paints it, stretched over itself, and the
// view is made transparent, so that it is what shows wherever the page has not drawn yet or draws nothing.
// Painted from the window's first frame, it needs no web process to appear.
class BackgroundPicture {
public:
    // Copies `picture` and shows it behind `view` in `window` from the next frame on.
    void show(GtkWindow* window, WebKitWebView* view, const RgbaImage& picture);
    // Paints the picture over the widget's whole allocation, if there is one; for the window's "draw" signal,
    // before the window's own drawing.
    void paint(GtkWidget* widget, cairo_t* cr) const;
    bool shown() const { return m_surface != nullptr; }

private:
    struct SurfaceDestroy {
        void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
    };
    std::unique_ptr<cairo_surface_t, SurfaceDestroy> m_surface;
};

} // namespace webshell::gtk
