#pragma once

#include <filesystem>
#include <functional>
#include <gtk/gtk.h>
#include <vector>

namespace webshell::gtk {

using FileDropHandler = std::function<void(std::vector<std::filesystem::path> paths)>;

// Makes the widget take drags that carry a text/uri-list: the drop's local file paths go to `on_drop`, in the
// drag's order, instead of to the widget's own handling; a drop without any local file is taken and
// reported to nobody. Other drags keep the widget's own handling. Lives as long as the widget.
void take_file_drops(GtkWidget* widget, FileDropHandler on_drop);

} // namespace webshell::gtk
