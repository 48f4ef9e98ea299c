#pragma once

#include "webshell/core/menu.h"
#include "webshell/gtk/gtk_window.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace webshell::gtk {

// What the platform's standard menu items do here. Each acts on the window whose menu bar was used: the
// editing items run the web view's editing commands, Close Window asks the window to close (which the
// program may turn into hiding), Hide and Hide Others hide windows of this program and Show All shows again
// the ones they hid, Minimize iconifies, Zoom maximizes or restores, Toggle Full Screen switches full
// screen, and About shows the product's name and version.
class StandardItems {
public:
    using WindowList = std::function<std::vector<std::shared_ptr<GtkWebviewWindow>>()>;

    StandardItems(std::string product_name, std::string version, WindowList windows);
    ~StandardItems();
    StandardItems(const StandardItems&) = delete;
    StandardItems& operator=(const StandardItems&) = delete;

    // On the main thread.
    void run(StandardItem item, GtkWebviewWindow& window);

private:
    void hide(GtkWebviewWindow& window);
    void hide_others(GtkWebviewWindow& window);
    void show_all();
    void show_about(GtkWebviewWindow& window);
    static void on_about_response(GtkDialog* dialog, gint response, gpointer self);

    std::string m_product_name;
    std::string m_version;
    WindowList m_windows;
    // The windows that Hide and Hide Others hid and that Show All brings back.
    std::vector<std::weak_ptr<GtkWebviewWindow>> m_hidden;
    GtkWidget* m_about = nullptr;
};

} // namespace webshell::gtk
