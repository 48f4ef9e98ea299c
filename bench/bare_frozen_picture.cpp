// The reference for the capture's first frame (bench/capture_first_frame.sh): a bare GTK program that, on
// SIGUSR1, waits the capture's 260 ms as the program does, grabs the screen and shows it in a new
// undecorated window over the whole screen, painted from the grab; SIGUSR2 closes that window again. No web
// view, no page: the least that showing a frozen screen takes with the toolkit.
#include <cairo.h>
#include <cstdio>
#include <glib-unix.h>
#include <gtk/gtk.h>

namespace {

// The capture's wait for the window that started it to leave the screen.
constexpr guint hide_delay_ms = 260;

struct Frozen {
    GtkWidget* window = nullptr;
    cairo_surface_t* picture = nullptr;
};

gboolean paint_picture(GtkWidget*, cairo_t* cr, gpointer data) {
    cairo_set_source_surface(cr, static_cast<Frozen*>(data)->picture, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    return TRUE;
}

gboolean freeze(gpointer data) {
    auto& frozen = *static_cast<Frozen*>(data);
    GdkWindow* root = gdk_get_default_root_window();
    const int width = gdk_window_get_width(root);
    const int height = gdk_window_get_height(root);
    frozen.picture = gdk_window_create_similar_image_surface(root, CAIRO_FORMAT_RGB24, width, height, 1);
    cairo_t* cr = cairo_create(frozen.picture);
    gdk_cairo_set_source_window(cr, root, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);

    frozen.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(frozen.window);
    gtk_window_set_decorated(window, FALSE);
    gtk_window_set_keep_above(window, TRUE);
    gtk_window_set_resizable(window, FALSE);
    gtk_widget_set_app_paintable(frozen.window, TRUE);
    gtk_widget_set_size_request(frozen.window, width, height);
    gtk_window_move(window, 0, 0);
    g_signal_connect(frozen.window, "draw", G_CALLBACK(paint_picture), &frozen);
    gtk_widget_show(frozen.window);
    gtk_window_present(window);
    return G_SOURCE_REMOVE;
}

gboolean start(gpointer data) {
    if (!static_cast<Frozen*>(data)->window) {
        g_timeout_add(hide_delay_ms, freeze, data);
    }
    return G_SOURCE_CONTINUE;
}

gboolean close_window(gpointer data) {
    auto& frozen = *static_cast<Frozen*>(data);
    if (frozen.window) {
        gtk_widget_destroy(frozen.window);
        frozen.window = nullptr;
        cairo_surface_destroy(frozen.picture);
        frozen.picture = nullptr;
    }
    return G_SOURCE_CONTINUE;
}

} // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    Frozen frozen;
    g_unix_signal_add(SIGUSR1, start, &frozen);
    g_unix_signal_add(SIGUSR2, close_window, &frozen);
    g_unix_signal_add(
        SIGTERM,
        [](gpointer) {
            gtk_main_quit();
            return G_SOURCE_REMOVE;
        },
        nullptr);
    std::puts("ready");
    std::fflush(stdout);
    gtk_main();
    close_window(&frozen);
    return 0;
}
