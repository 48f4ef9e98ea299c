/*
 * Mirrors a Menu as a tree of dbusmenu items and hands its root to a server at the given object
 * path. Each published item gets a Node that this object owns. The Node holds the menu item, the
 * published item and the item's subscription. Through the subscription, later text and check
 * changes are written to the published item. The Node's address is also the signal data, so an
 * activation can find its handler and the item's id.
 */
#include "webshell/gtk/dbus_menu.h"

#include "webshell/gtk/gtk_keys.h"
#include "webshell/gtk/guarded.h"

#include <libdbusmenu-glib/client.h>
#include <libdbusmenu-glib/menuitem.h>

namespace webshell::gtk {
namespace {

// In dbusmenu labels an underscore marks the access key; a doubled one stands for itself.
std::string label_text(const std::string& text) {
    // Each underscore is doubled, so "Save_As" becomes "Save__As" and shows a literal underscore
    // instead of an access key.
    std::string label;
    for (const char c : text) {
        label += c;
        if (c == '_') {
            label += '_';
        }
    }
    return label;
}

// The accelerator as the protocol writes it: one key combination, modifier names first, the key last.
GVariant* shortcut_variant(const Shortcut& shortcut) {
    // The modifiers are written in the fixed order of the table below (control, alt, shift,
    // super), whatever order the shortcut holds them in.
    GVariantBuilder keys;
    g_variant_builder_init(&keys, G_VARIANT_TYPE("as"));
    const std::pair<Modifier, const char*> names[] = {
        {Modifier::control, DBUSMENU_MENUITEM_SHORTCUT_CONTROL},
        {Modifier::alt, DBUSMENU_MENUITEM_SHORTCUT_ALT},
        {Modifier::shift, DBUSMENU_MENUITEM_SHORTCUT_SHIFT},
        {Modifier::super, DBUSMENU_MENUITEM_SHORTCUT_SUPER},
    };
    for (const auto& [modifier, name] : names) {
        if (shortcut.modifiers.has(modifier)) {
            g_variant_builder_add(&keys, "s", name);
        }
    }
    g_variant_builder_add(&keys, "s", keysym_name(shortcut.key).c_str());
    GVariantBuilder combinations;
    g_variant_builder_init(&combinations, G_VARIANT_TYPE("aas"));
    g_variant_builder_add_value(&combinations, g_variant_builder_end(&keys));
    // The result is the one-element array of combinations that the shortcut property takes.
    return g_variant_builder_end(&combinations);
}

void show_state(DbusmenuMenuitem* published, const MenuItem& item) {
    // The label is rewritten on every change, but the toggle state is set only for check items.
    dbusmenu_menuitem_property_set(published, DBUSMENU_MENUITEM_PROP_LABEL, label_text(item.text()).c_str());
    if (item.kind() == MenuItemKind::check_item) {
        dbusmenu_menuitem_property_set_int(published, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                           item.is_checked() ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                                                             : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
    }
}

} // namespace

DbusMenu::DbusMenu(const Menu& menu, std::string object_path, ItemHandler on_item)
    : m_object_path(std::move(object_path)), m_on_item(std::move(on_item)),
      m_root(adopt(dbusmenu_menuitem_new())) {
    // The whole tree is built before the server exists, so the root it receives is already
    // complete.
    publish_children(m_root.get(), menu.items());
    // The server claims the object path on the session bus as soon as it has the connection; without a
    // session bus it stays unpublished, which is no error.
    m_server = adopt(dbusmenu_server_new(m_object_path.c_str()));
    dbusmenu_server_set_root(m_server.get(), m_root.get());
}

DbusMenu::~DbusMenu() {
    // Handlers are disconnected while the nodes still exist, so no activation can reach a Node
    // after it is freed.
    for (const auto& node : m_nodes) {
        g_signal_handlers_disconnect_by_data(node->published.get(), node.get());
    }
}

void DbusMenu::publish_children(DbusmenuMenuitem* parent,
                                const std::vector<std::shared_ptr<MenuItem>>& items) {
    for (const auto& item : items) {
        // A skipped standard item is dropped together with its accelerator and everything under
        // it.
        if (item->kind() == MenuItemKind::standard) {
            continue;
        }
        auto node = std::make_unique<Node>();
        node->owner = this;
        node->item = item;
        node->published = adopt(dbusmenu_menuitem_new());
        DbusmenuMenuitem* published = node->published.get();
        switch (item->kind()) {
        case MenuItemKind::separator:
            dbusmenu_menuitem_property_set(published, DBUSMENU_MENUITEM_PROP_TYPE,
                                           DBUSMENU_CLIENT_TYPES_SEPARATOR);
            break;
        case MenuItemKind::submenu:
            dbusmenu_menuitem_property_set(published, DBUSMENU_MENUITEM_PROP_CHILD_DISPLAY,
                                           DBUSMENU_MENUITEM_CHILD_DISPLAY_SUBMENU);
            publish_children(published, item->children());
            break;
        case MenuItemKind::check_item:
            dbusmenu_menuitem_property_set(published, DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE,
                                           DBUSMENU_MENUITEM_TOGGLE_CHECK);
            break;
        case MenuItemKind::item:
        case MenuItemKind::standard:
            break;
        }
        if (item->kind() != MenuItemKind::separator) {
            show_state(published, *item);
            // The observer keeps a raw pointer to the published item, which stays valid while this
            // node owns both the item and the subscription.
            node->subscription =
                item->observe([published](const MenuItem& changed) { show_state(published, changed); });
        }
        if (const auto& accelerator = item->accelerator();
            accelerator && !keysym_name(accelerator->key).empty()) {
            dbusmenu_menuitem_property_set_variant(published, DBUSMENU_MENUITEM_PROP_SHORTCUT,
                                                   shortcut_variant(*accelerator));
        }
        // Separators and submenus get no activation handler, so choosing them reports nothing.
        if (item->kind() == MenuItemKind::item || item->kind() == MenuItemKind::check_item) {
            g_signal_connect(published, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                             G_CALLBACK(on_item_activated), node.get());
        }
        // Items are appended in menu order, so the published order matches the menu's.
        dbusmenu_menuitem_child_append(parent, published);
        m_nodes.push_back(std::move(node));
    }
}

void DbusMenu::on_item_activated(DbusmenuMenuitem*, guint, gpointer data) {
    // The signal's data is the Node that publish_children connected, and through it this callback
    // reaches the owning DbusMenu's handler.
    const auto& node = *static_cast<Node*>(data);
    guarded([&] { node.owner->m_on_item(node.item->id()); });
}

} // namespace webshell::gtk
