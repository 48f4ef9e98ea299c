#pragma once

#include <filesystem>
#include <functional>
#include <gtk/gtk.h>
#include <vector>

namespace webshell::gtk {

using FilePaths = std::vector<std::filesystem::path>;

// What a widget that takes file drops reports, each on the main thread.
struct FileDropHandlers {
    // A drag of local files came over the widget: its paths, for the count that the page shows.
    std::function<void(FilePaths paths)> on_enter;
    // That drag went away without a drop.
    std::function<void()> on_leave;
    // The drop's local file paths.
    std::function<void(FilePaths paths)> on_drop;
};

// Makes the widget take drags that carry a text/uri-list: their local file paths go to the handlers, in the
// drag's order, instead of to the widget's own handling. A drag without any local file is taken and
// reported to nobody. Other drags keep the widget's own handling. Lives as long as the widget.
void take_file_drops(GtkWidget* widget, FileDropHandlers handlers);

} // namespace webshell::gtk
