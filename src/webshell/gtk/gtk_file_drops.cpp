#include "webshell/gtk/gtk_file_drops.h"

#include "webshell/core/uri_list.h"
#include "webshell/gtk/glib_ptr.h"
#include "webshell/gtk/guarded.h"

#include <deque>
#include <memory>
#include <string_view>

namespace webshell::gtk {
namespace {

// What a request for the drag's data was made for; the answers come in the order of the requests.
enum class DataPurpose { enter, drop };

struct FileDropTarget {
    FileDropHandlers handlers;
    // A drag that offers a uri-list is over the widget.
    bool inside = false;
    // The page was told that the drag entered, so it must hear that it left.
    bool enter_reported = false;
    std::deque<DataPurpose> awaiting;
    // The toolkit reports a leave just before every drop; a leave counts only once the drop has had its
    // chance to take its place.
    SourceId pending_leave;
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

void request_data(GtkWidget* widget, GdkDragContext* context, guint time, FileDropTarget& target,
                  DataPurpose purpose) {
    target.awaiting.push_back(purpose);
    gtk_drag_get_data(widget, context, uri_list_atom(), time);
}

gboolean report_leave(gpointer data) {
    auto& target = *static_cast<FileDropTarget*>(data);
    target.pending_leave.forget();
    target.inside = false;
    if (std::exchange(target.enter_reported, false) && target.handlers.on_leave) {
        guarded([&] { target.handlers.on_leave(); });
    }
    return G_SOURCE_REMOVE;
}

gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
    if (!offers_uri_list(context)) {
        return FALSE;
    }
    auto& target = *static_cast<FileDropTarget*>(data);
    // A leave followed at once by a motion is the same drag going on.
    target.pending_leave.reset();
    if (!target.inside) {
        target.inside = true;
        // The paths are known only from the data, which the source sends on request.
        request_data(widget, context, time, target, DataPurpose::enter);
    }
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
}

void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
    if (!offers_uri_list(context)) {
        return;
    }
    // The page never saw this drag enter.
    g_signal_stop_emission_by_name(widget, "drag-leave");
    auto& target = *static_cast<FileDropTarget*>(data);
    if (target.inside) {
        target.pending_leave = SourceId(g_idle_add(report_leave, &target));
    }
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
    if (!offers_uri_list(context)) {
        return FALSE;
    }
    auto& target = *static_cast<FileDropTarget*>(data);
    // The drop tells the page that the drag is over.
    target.pending_leave.reset();
    target.inside = false;
    target.enter_reported = false;
    request_data(widget, context, time, target, DataPurpose::drop);
    return TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint,
                           GtkSelectionData* selection, guint, guint time, gpointer data) {
    auto& target = *static_cast<FileDropTarget*>(data);
    if (target.awaiting.empty()) {
        return;
    }
    const DataPurpose purpose = target.awaiting.front();
    target.awaiting.pop_front();
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    const gint length = gtk_selection_data_get_length(selection);
    const guchar* bytes = gtk_selection_data_get_data(selection);
    FilePaths paths;
    if (length >= 0 && bytes) {
        paths = file_paths_of_uri_list(
            std::string_view(reinterpret_cast<const char*>(bytes), std::size_t(length)));
    }
    if (purpose == DataPurpose::enter) {
        // A drag that left or dropped before its data came has nothing more to tell.
        if (target.inside && !paths.empty() && target.handlers.on_enter) {
            target.enter_reported = true;
            guarded([&] { target.handlers.on_enter(std::move(paths)); });
        }
        return;
    }
    gtk_drag_finish(context, length >= 0 && bytes, FALSE, time);
    // A drop that names no local file (links from a browser, say) is a drop all the same: the program
    // forgets the paths of the one before, which the user has replaced.
    if (target.handlers.on_drop) {
        guarded([&] { target.handlers.on_drop(std::move(paths)); });
    }
}

} // namespace

void take_file_drops(GtkWidget* widget, FileDropHandlers handlers) {
    auto target = std::make_unique<FileDropTarget>();
    target->handlers = std::move(handlers);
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
