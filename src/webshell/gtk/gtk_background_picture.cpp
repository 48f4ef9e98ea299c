/*
 * Keeps a background picture as an opaque cairo image and paints it stretched behind a transparent
 * web view. show copies the RGBA rows into cairo's RGB24 layout, dropping alpha, and makes the
 * window's and the view's backgrounds transparent. paint then scales the surface to the widget's
 * allocation on each draw. An empty picture drops the surface, so paint draws nothing.
 */
#include "webshell/gtk/gtk_background_picture.h"

#include "webshell/gtk/glib_ptr.h"

#include <cstdint>
#include <cstring>

namespace webshell::gtk {
namespace {

// Cairo's opaque format keeps a pixel as one native-endian 32-bit word 0xXXRRGGBB.
void copy_rgba_to_rgb24(const RgbaImage& picture, cairo_surface_t* surface) {
    // Flush before writing to the pixel data directly, and mark it dirty afterwards, so cairo sees
    // the new contents.
    cairo_surface_flush(surface);
    auto* target = cairo_image_surface_get_data(surface);
    const auto stride = std::size_t(cairo_image_surface_get_stride(surface));
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        // The source steps by row_bytes, the target by cairo's stride, which can be wider than
        // width × 4.
        const std::uint8_t* source = picture.pixels.get() + y * picture.row_bytes();
        auto* row = target + y * stride;
        for (std::uint32_t x = 0; x < picture.width; ++x, source += 4) {
            // Alpha (source[3]) is dropped: the bytes 0x12 0x34 0x56 0xff become the word
            // 0x00123456, stored in native byte order.
            const std::uint32_t pixel =
                (std::uint32_t(source[0]) << 16) | (std::uint32_t(source[1]) << 8) | source[2];
            std::memcpy(row + std::size_t(x) * 4, &pixel, 4);
        }
    }
    cairo_surface_mark_dirty(surface);
}

void make_transparent(GtkWindow* window, WebKitWebView* view) {
    auto provider = adopt(gtk_css_provider_new());
    const char* css = "window { background-color: transparent; background-image: none; }";
    gtk_css_provider_load_from_data(provider.get(), css, -1, nullptr);
    // Above the application's own colour for the window, which was added at the application's priority.
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)),
                                   GTK_STYLE_PROVIDER(provider.get()), GTK_STYLE_PROVIDER_PRIORITY_USER);
    const GdkRGBA clear{0, 0, 0, 0};
    // A clear view lets the window's painted picture show wherever the page draws nothing.
    webkit_web_view_set_background_color(view, &clear);
}

} // namespace

void BackgroundPicture::show(GtkWindow* window, WebKitWebView* view, const RgbaImage& picture) {
    // A zero-sized or pixel-less picture only drops the surface; any transparency applied earlier
    // stays.
    if (picture.width == 0 || picture.height == 0 || !picture.pixels) {
        m_surface.reset();
        return;
    }
    m_surface.reset(cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(picture.width), int(picture.height)));
    copy_rgba_to_rgb24(picture, m_surface.get());
    make_transparent(window, view);
    gtk_widget_queue_draw(GTK_WIDGET(window));
}

void BackgroundPicture::paint(GtkWidget* widget, cairo_t* cr) const {
    if (!m_surface) {
        return;
    }
    const double width = gtk_widget_get_allocated_width(widget);
    const double height = gtk_widget_get_allocated_height(widget);
    cairo_save(cr);
    // The scale need not keep the aspect ratio: an 800×600 picture in a 1600×900 widget scales by
    // 2 and 1.5.
    cairo_scale(cr, width / cairo_image_surface_get_width(m_surface.get()),
                height / cairo_image_surface_get_height(m_surface.get()));
    cairo_set_source_surface(cr, m_surface.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    // SOURCE replaces what is below instead of blending with it; since the surface is opaque,
    // every pixel is covered.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_restore(cr);
}

} // namespace webshell::gtk
