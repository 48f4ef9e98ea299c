#pragma once

#include "webshell/core/menu.h"
#include "webshell/gtk/glib_ptr.h"

#include <functional>
#include <libdbusmenu-glib/server.h>
#include <memory>
#include <string>
#include <vector>

namespace webshell::gtk {

// A menu published on the session bus in the dbusmenu protocol, which tray hosts read to show an item's
// menu. The published items follow the menu items' text and check mark. A check item's mark changes only
// when the program sets it: choosing the item reports its id and leaves the mark to the program.
class DbusMenu {
public:
    using ItemHandler = std::function<void(const std::string& id)>;

    // On the main thread. Standard items have no meaning in a tray menu and are left out.
    DbusMenu(const Menu& menu, std::string object_path, ItemHandler on_item);
    ~DbusMenu();
    DbusMenu(const DbusMenu&) = delete;
    DbusMenu& operator=(const DbusMenu&) = delete;

    const std::string& object_path() const { return m_object_path; }

private:
    struct Node {
        DbusMenu* owner = nullptr;
        std::shared_ptr<MenuItem> item;
        GObjectPtr<DbusmenuMenuitem> published;
        MenuItem::Subscription subscription;
    };

    void publish_children(DbusmenuMenuitem* parent, const std::vector<std::shared_ptr<MenuItem>>& items);
    static void on_item_activated(DbusmenuMenuitem*, guint timestamp, gpointer node);

    std::string m_object_path;
    ItemHandler m_on_item;
    GObjectPtr<DbusmenuMenuitem> m_root;
    GObjectPtr<DbusmenuServer> m_server;
    std::vector<std::unique_ptr<Node>> m_nodes;
};

} // namespace webshell::gtk
