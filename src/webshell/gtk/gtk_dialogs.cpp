/*
 * Shows GTK native file choosers for Dialogs and turns each outcome into a single answer on its
 * PickerReply. Each open chooser lives in m_open as an OpenPicker holding its owner, chooser,
 * reply and parent. The chooser's response, the parent's destruction and cancel_all all end in
 * close, which disconnects both signals, destroys the dialog, answers and drops the entry.
 */
#include "webshell/gtk/gtk_dialogs.h"

#include "webshell/gtk/glib_ptr.h"
#include "webshell/gtk/gtk_window.h"
#include "webshell/gtk/guarded.h"

#include <gtk/gtk.h>

namespace webshell::gtk {
namespace {

// The local paths of the chosen files in the chooser's order; entries without one (remote places) are left
// out. Paths are the file system's bytes.
std::vector<std::filesystem::path> chosen_paths(GtkFileChooser* chooser) {
    std::vector<std::filesystem::path> paths;
    // The list holds a reference to each file, which g_slist_free_full releases.
    GSList* files = gtk_file_chooser_get_files(chooser);
    for (GSList* entry = files; entry; entry = entry->next) {
        GCharPtr path(g_file_get_path(G_FILE(entry->data)));
        if (path) {
            paths.emplace_back(path.get());
        }
    }
    g_slist_free_full(files, g_object_unref);
    return paths;
}

gboolean release_later(gpointer object) {
    // Drops the chooser's last reference held here, from an idle callback after close has
    // returned.
    g_object_unref(object);
    return G_SOURCE_REMOVE;
}

} // namespace

struct GtkDialogs::OpenPicker {
    GtkDialogs* owner = nullptr;
    GtkFileChooserNative* chooser = nullptr;
    PickerReply reply;
    // The parent window, watched so that its end cancels the picker.
    GtkWindow* parent = nullptr;
    gulong parent_destroyed = 0;
    gulong responded = 0;

    static void on_response(GtkNativeDialog*, gint response, gpointer self) {
        auto& picker = *static_cast<OpenPicker*>(self);
        guarded([&] {
            PickedPaths answer;
            // Any other response, such as cancel or dismissing the dialog, answers with a default
            // PickedPaths.
            if (response == GTK_RESPONSE_ACCEPT) {
                answer = chosen_paths(GTK_FILE_CHOOSER(picker.chooser));
            }
            picker.owner->close(picker, std::move(answer));
        });
    }

    static void on_parent_destroyed(GtkWidget*, gpointer self) {
        auto& picker = *static_cast<OpenPicker*>(self);
        // The parent's end answers std::nullopt, the same answer as cancel_all.
        guarded([&] { picker.owner->close(picker, std::nullopt); });
    }
};

GtkDialogs::GtkDialogs(MainThread& main_thread) : Dialogs(main_thread) {}

GtkDialogs::~GtkDialogs() {
    cancel_all();
}

void GtkDialogs::cancel_all() {
    // close removes the front entry each time, so the loop ends once every picker has been
    // answered.
    while (!m_open.empty()) {
        close(*m_open.front(), std::nullopt);
    }
}

void GtkDialogs::show_picker(PickerKind kind, Window& parent, PickerReply reply) {
    auto* window = dynamic_cast<GtkWebviewWindow*>(&parent);
    // A window that is not a GTK web view, or one already destroyed, is answered at once and no
    // dialog opens.
    GtkWindow* parent_window = window && !window->is_destroyed() ? window->gtk_window() : nullptr;
    if (!parent_window) {
        // A window that is gone cannot hold a picker; it counts as cancelled.
        reply.answer(std::nullopt);
        return;
    }
    // single_folder selects a folder; every other kind opens files, and only several_files allows
    // more than one.
    const auto action = kind == PickerKind::single_folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                          : GTK_FILE_CHOOSER_ACTION_OPEN;
    auto picker = std::make_unique<OpenPicker>(
        OpenPicker{.owner = this,
                   .chooser = gtk_file_chooser_native_new(nullptr, parent_window, action, nullptr, nullptr),
                   .reply = std::move(reply),
                   .parent = parent_window});
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(picker->chooser),
                                         kind == PickerKind::several_files);
    // Local only, which matches chosen_paths dropping files that have no local path.
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(picker->chooser), TRUE);
    // Both signals get a raw pointer to the OpenPicker. It stays valid because m_open owns it
    // until close has disconnected them.
    picker->responded =
        g_signal_connect(picker->chooser, "response", G_CALLBACK(OpenPicker::on_response), picker.get());
    picker->parent_destroyed =
        g_signal_connect(parent_window, "destroy", G_CALLBACK(OpenPicker::on_parent_destroyed), picker.get());
    auto& shown = *m_open.emplace_back(std::move(picker));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(shown.chooser));
}

void GtkDialogs::close(OpenPicker& picker, PickedPaths answer) {
    g_signal_handler_disconnect(picker.chooser, picker.responded);
    g_signal_handler_disconnect(picker.parent, picker.parent_destroyed);
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(picker.chooser));
    // The chooser may be in the middle of emitting its response: it is let go once that is over.
    g_idle_add(release_later, picker.chooser);
    // Answer before removing: remove_if destroys the picker, and the reply with it.
    picker.reply.answer(std::move(answer));
    m_open.remove_if([&](const auto& open) { return open.get() == &picker; });
}

} // namespace webshell::gtk
