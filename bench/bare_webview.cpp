// The reference for the program's start-up cost: one GTK window with one web view on the URL given as the
// last argument, and nothing else (default web context, no custom scheme, no second window, no services).
// The window has the main window's size, so that painting costs the same in both programs. With --sandbox
// its web content runs in the same bubblewrap sandbox as the program's, so that a comparison shows what the
// program adds rather than what the sandbox costs.
#include <cstdio>
#include <gtk/gtk.h>
#include <string_view>
#include <webkit2/webkit2.h>

namespace {

constexpr int window_width = 1200;
constexpr int window_height = 820;

} // namespace

int main(int argc, char** argv) {
    const bool sandbox = argc == 3 && std::string_view(argv[1]) == "--sandbox";
    if (argc != 2 && !sandbox) {
        std::fprintf(stderr, "usage: %s [--sandbox] URL\n", argv[0]);
        return 2;
    }
    const char* url = argv[argc - 1];
    gtk_init(&argc, &argv);
    webkit_web_context_set_sandbox_enabled(webkit_web_context_get_default(), sandbox);

    // The window owns the view; destroying the window ends the loop.
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), window_width, window_height);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
    gtk_widget_show_all(window);

    gtk_main();
    return 0;
}
