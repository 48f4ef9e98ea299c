// A drag source for the tests, as a file manager is one: a small undecorated window at a given place that
// offers the given paths as file URIs (and arguments that are URIs already as they are) in a text/uri-list
// when the pointer drags from it. The tests drive the pointer with xdotool; the tool prints "ready" once its
// window is on screen and "drag-end" after each drag, once the toolkit is ready for the next.
//
// Usage: drag_files X Y PATH...
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtk/gtk.h>
#include <memory>
#include <string>
#include <vector>

namespace {

struct GFreeDeleter {
    void operator()(gchar* text) const { g_free(text); }
};

// The URIs as the null-terminated array that GTK takes; the strings live as long as the program.
struct UriList {
    std::vector<std::unique_ptr<gchar, GFreeDeleter>> owned;
    std::vector<gchar*> pointers;
};

void on_drag_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer list) {
    gtk_selection_data_set_uris(data, static_cast<UriList*>(list)->pointers.data());
}

void on_drag_context_gone(gpointer, GObject*) {
    std::printf("drag-end\n");
    std::fflush(stdout);
}

// The toolkit still holds the drag for a moment after it ends (a failed drag's icon slides back), and a
// press meanwhile starts no new one: the end is told once it has let go.
void on_drag_end(GtkWidget*, GdkDragContext* context, gpointer) {
    g_object_weak_ref(G_OBJECT(context), on_drag_context_gone, nullptr);
}

gboolean on_map(GtkWidget*, GdkEvent*, gpointer) {
    std::printf("ready\n");
    std::fflush(stdout);
    return FALSE;
}

} // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: drag_files X Y PATH...\n");
        return 2;
    }
    UriList uris;
    for (int index = 3; index < argc; ++index) {
        // An argument that is a URI already (a link from a browser, say) is offered as it is.
        if (std::strstr(argv[index], "://")) {
            uris.owned.emplace_back(g_strdup(argv[index]));
            uris.pointers.push_back(uris.owned.back().get());
            continue;
        }
        GError* error = nullptr;
        gchar* uri = g_filename_to_uri(argv[index], nullptr, &error);
        if (!uri) {
            std::fprintf(stderr, "drag_files: %s: %s\n", argv[index], error->message);
            g_error_free(error);
            return 2;
        }
        uris.owned.emplace_back(uri);
        uris.pointers.push_back(uri);
    }
    uris.pointers.push_back(nullptr);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "drag source");
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), 160, 160);
    gtk_window_move(GTK_WINDOW(window), std::atoi(argv[1]), std::atoi(argv[2]));
    GtkWidget* area = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(window), area);
    GtkTargetEntry target{const_cast<gchar*>("text/uri-list"), 0, 0};
    gtk_drag_source_set(area, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
    g_signal_connect(area, "drag-data-get", G_CALLBACK(on_drag_data_get), &uris);
    g_signal_connect(area, "drag-end", G_CALLBACK(on_drag_end), nullptr);
    g_signal_connect(window, "map-event", G_CALLBACK(on_map), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
