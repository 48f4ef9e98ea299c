#include "webshell/gtk/gtk_file_drops.h"

#include "webshell/core/uri_list.h"
#include "webshell/gtk/guarded.h"

#include <memory>
#include <string_view>

namespace webshell::gtk {
namespace {

struct FileDropTarget {
    FileDropHandler on_drop;
    // Whether the data now arriving was asked for by a drop we took.
    bool awaiting_data = false;
};

GdkAtom uri_list_atom() {
    return gdk_atom_intern_static_string("text/uri-list");
}

bool offers_uri_list(GdkDragContext* context) {
    for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next) {
        if (GDK_POINTER_TO_ATOM(target->data) == uri_list_atom()) {
            return true;
        }
    }
    return false;
}

gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
    if (!offers_uri_list(context)) {
        return FALSE;
    }
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
}

void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer) {
    if (offers_uri_list(context)) {
        // The page never saw this drag enter.
        g_signal_stop_emission_by_name(widget, "drag-leave");
    }
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
    if (!offers_uri_list(context)) {
        return FALSE;
    }
    static_cast<FileDropTarget*>(data)->awaiting_data = true;
    gtk_drag_get_data(widget, context, uri_list_atom(), time);
    return TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint,
                           GtkSelectionData* selection, guint, guint time, gpointer data) {
    auto& target = *static_cast<FileDropTarget*>(data);
    if (!target.awaiting_data) {
        return;
    }
    target.awaiting_data = false;
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    const gint length = gtk_selection_data_get_length(selection);
    const guchar* bytes = gtk_selection_data_get_data(selection);
    if (length < 0 || !bytes) {
        gtk_drag_finish(context, FALSE, FALSE, time);
        return;
    }
    auto paths =
        file_paths_of_uri_list(std::string_view(reinterpret_cast<const char*>(bytes), std::size_t(length)));
    gtk_drag_finish(context, TRUE, FALSE, time);
    if (!paths.empty()) {
        guarded([&] { target.on_drop(std::move(paths)); });
    }
}

} // namespace

void take_file_drops(GtkWidget* widget, FileDropHandler on_drop) {
    auto target = std::make_unique<FileDropTarget>(FileDropTarget{std::move(on_drop)});
    auto* raw = target.get();
    g_object_set_data_full(G_OBJECT(widget), "webshell-file-drops", target.release(), [](gpointer data) {
        std::unique_ptr<FileDropTarget>(static_cast<FileDropTarget*>(data));
    });
    g_signal_connect(widget, "drag-motion", G_CALLBACK(on_drag_motion), raw);
    g_signal_connect(widget, "drag-leave", G_CALLBACK(on_drag_leave), raw);
    g_signal_connect(widget, "drag-drop", G_CALLBACK(on_drag_drop), raw);
    g_signal_connect(widget, "drag-data-received", G_CALLBACK(on_drag_data_received), raw);
}

} // namespace webshell::gtk
