/*
 * Builds a GTK menu bar from the core's menu tree by walking its items recursively and turning
 * each into a widget. A Binding stored on the widget ties it to its item. Activations go through
 * one shared set of actions: standard items to on_standard, all others to on_item with their id.
 * Items whose text or check mark can change are observed, so later changes reach the widget. The
 * binding, and with it the subscription, is freed together with the widget. Standard items take
 * their texts and keys from a fixed table, where the editing keys are only displayed and never
 * bound.
 */
#include "webshell/gtk/gtk_menu_bar.h"

#include "webshell/gtk/gtk_keys.h"
#include "webshell/gtk/guarded.h"

#include <memory>

namespace webshell::gtk {
namespace {

// Whether an accelerator works through the menu or is only shown there: the web view takes the editing
// keys itself, with the page's own key handlers first, and the menu must not take them away from it.
enum class Keys { bound, shown };

// A standard item's label, its accelerator in gtk_accelerator_parse's syntax (or null for none),
// and whether that accelerator is bound or only displayed.
struct StandardLook {
    std::string text;
    const char* accelerator;
    Keys keys = Keys::bound;
};

// The texts are the platform's own, the same in every language; the keys are this desktop's usual ones.
StandardLook standard_look(StandardItem item) {
    const char* name = g_get_application_name();
    // g_get_application_name can return null, and a null pointer must not reach the std::string
    // constructor.
    const std::string product = name ? name : "";
    switch (item) {
    case StandardItem::about:
        return {"About " + product, nullptr};
    case StandardItem::hide:
        return {"Hide " + product, "<Control>h"};
    case StandardItem::hide_others:
        return {"Hide Others", nullptr};
    case StandardItem::show_all:
        return {"Show All", nullptr};
    case StandardItem::close_window:
        return {"Close Window", "<Control>w"};
    case StandardItem::undo:
        return {"Undo", "<Control>z", Keys::shown};
    case StandardItem::redo:
        return {"Redo", "<Control><Shift>z", Keys::shown};
    case StandardItem::cut:
        return {"Cut", "<Control>x", Keys::shown};
    case StandardItem::copy:
        return {"Copy", "<Control>c", Keys::shown};
    case StandardItem::paste:
        return {"Paste", "<Control>v", Keys::shown};
    case StandardItem::select_all:
        return {"Select All", "<Control>a", Keys::shown};
    case StandardItem::toggle_full_screen:
        return {"Toggle Full Screen", "F11"};
    case StandardItem::minimize:
        return {"Minimize", "<Control>m"};
    case StandardItem::zoom:
        return {"Zoom", nullptr};
    }
    // Reached only for a value outside the enumeration: an empty label and no accelerator.
    return {"", nullptr};
}

// Ties one menu widget to its item for as long as the widget lives.
struct Binding {
    std::shared_ptr<MenuItem> item;
    std::shared_ptr<MenuBarActions> actions;
    MenuItem::Subscription subscription;
    // Set while the widget is made to show the item's state, so that GTK's own activation is not taken
    // for the user's.
    bool syncing = false;
};

// Destroy notify for g_object_set_data_full: it takes the pointer back into a unique_ptr, so the
// Binding and its subscription end when the widget is finalized.
void free_binding(gpointer binding) {
    std::unique_ptr<Binding>(static_cast<Binding*>(binding));
}

// gtk_check_menu_item_set_active emits activate itself; with syncing set for the whole update,
// on_activate ignores that emission.
void show_state(GtkWidget* widget, Binding& binding) {
    binding.syncing = true;
    gtk_menu_item_set_label(GTK_MENU_ITEM(widget), binding.item->text().c_str());
    if (GTK_IS_CHECK_MENU_ITEM(widget)) {
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), binding.item->is_checked());
    }
    binding.syncing = false;
}

void on_activate(GtkMenuItem* widget, gpointer data) {
    auto& binding = *static_cast<Binding*>(data);
    if (binding.syncing) {
        return;
    }
    // GTK has flipped a check item's mark already; the mark shows the item's state, which only the program
    // changes.
    if (binding.item->kind() == MenuItemKind::check_item) {
        show_state(GTK_WIDGET(widget), binding);
    }
    // Local copies of the shared pointers keep the item and the actions alive while the handler
    // runs, even if the handler's work frees this widget and its binding.
    const auto actions = binding.actions;
    const auto item = binding.item;
    guarded([&] {
        if (item->kind() == MenuItemKind::standard) {
            actions->on_standard(item->standard());
        } else {
            actions->on_item(item->id());
        }
    });
}

// Key 0 comes from a name that key_value or the parse could not resolve; such an item gets no
// accelerator at all. GTK_ACCEL_VISIBLE shows the keys beside the label.
void add_accelerator(GtkWidget* widget, GtkAccelGroup* accelerators, guint key, GdkModifierType modifiers) {
    if (key != 0) {
        gtk_widget_add_accelerator(widget, "activate", accelerators, key, modifiers, GTK_ACCEL_VISIBLE);
    }
}

// Declared ahead because build_submenu and build_item call each other to reach nested submenus.
GtkWidget* build_item(const std::shared_ptr<MenuItem>& item, GtkAccelGroup* accelerators,
                      const std::shared_ptr<MenuBarActions>& actions);

GtkWidget* build_submenu(const std::vector<std::shared_ptr<MenuItem>>& items, GtkAccelGroup* accelerators,
                         const std::shared_ptr<MenuBarActions>& actions) {
    GtkWidget* submenu = gtk_menu_new();
    // Every level of the bar shares the one accelerator group that the window adds.
    gtk_menu_set_accel_group(GTK_MENU(submenu), accelerators);
    for (const auto& child : items) {
        GtkWidget* widget = build_item(child, accelerators, actions);
        // Accelerators work only on items that are shown, even while their menu is closed.
        gtk_widget_show(widget);
        gtk_menu_shell_append(GTK_MENU_SHELL(submenu), widget);
    }
    return submenu;
}

GtkWidget* build_item(const std::shared_ptr<MenuItem>& item, GtkAccelGroup* accelerators,
                      const std::shared_ptr<MenuBarActions>& actions) {
    switch (item->kind()) {
    case MenuItemKind::separator:
        return gtk_separator_menu_item_new();
    case MenuItemKind::submenu: {
        GtkWidget* widget = gtk_menu_item_new_with_label(item->text().c_str());
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget),
                                  build_submenu(item->children(), accelerators, actions));
        // A submenu header follows only text changes and gets no activate handler, so opening it
        // triggers no action.
        auto binding = std::make_unique<Binding>(Binding{item, actions, {}, false});
        binding->subscription = item->observe([widget](const MenuItem& changed) {
            gtk_menu_item_set_label(GTK_MENU_ITEM(widget), changed.text().c_str());
        });
        g_object_set_data_full(G_OBJECT(widget), "webshell-menu-item", binding.release(), free_binding);
        return widget;
    }
    case MenuItemKind::standard: {
        const auto look = standard_look(item->standard());
        GtkWidget* widget = gtk_menu_item_new_with_label(look.text.c_str());
        if (look.accelerator) {
            guint key = 0;
            GdkModifierType modifiers{};
            // For bound keys the parsed key and modifiers become a real accelerator. For shown
            // keys they only fill the label's accelerator text, so Ctrl+C and the other editing
            // keys still reach the web view.
            gtk_accelerator_parse(look.accelerator, &key, &modifiers);
            if (look.keys == Keys::bound) {
                add_accelerator(widget, accelerators, key, modifiers);
            } else if (GtkWidget* label = gtk_bin_get_child(GTK_BIN(widget)); GTK_IS_ACCEL_LABEL(label)) {
                gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, modifiers);
            }
        }
        auto binding = std::make_unique<Binding>(Binding{item, actions, {}, false});
        // No observer here: a standard item's text comes from the table, not from the item.
        g_signal_connect(widget, "activate", G_CALLBACK(on_activate), binding.get());
        g_object_set_data_full(G_OBJECT(widget), "webshell-menu-item", binding.release(), free_binding);
        return widget;
    }
    case MenuItemKind::item:
    case MenuItemKind::check_item:
        break;
    }
    // Only plain and check items reach this point, because every other kind returns above.
    GtkWidget* widget = item->kind() == MenuItemKind::check_item
                            ? gtk_check_menu_item_new_with_label(item->text().c_str())
                            : gtk_menu_item_new_with_label(item->text().c_str());
    if (const auto& accelerator = item->accelerator()) {
        add_accelerator(widget, accelerators, key_value(accelerator->key),
                        modifier_mask(accelerator->modifiers));
    }
    auto binding = std::make_unique<Binding>(Binding{item, actions, {}, false});
    Binding* bound = binding.get();
    // This first sync runs before activate is connected, so the mark it sets never reaches
    // on_activate.
    show_state(widget, *bound);
    // The raw binding pointer stays valid for the observer because the binding owns the
    // subscription and both are freed together.
    bound->subscription = item->observe([widget, bound](const MenuItem&) { show_state(widget, *bound); });
    g_signal_connect(widget, "activate", G_CALLBACK(on_activate), bound);
    // The binding goes with the widget, and with it the subscription.
    g_object_set_data_full(G_OBJECT(widget), "webshell-menu-item", binding.release(), free_binding);
    return widget;
}

} // namespace

// One copy of the actions is shared through shared_ptr by every binding, so it outlives whichever
// widget is freed last.
GtkWidget* build_menu_bar(const Menu& menu, GtkAccelGroup* accelerators, MenuBarActions actions) {
    auto shared_actions = std::make_shared<MenuBarActions>(std::move(actions));
    GtkWidget* bar = gtk_menu_bar_new();
    for (const auto& item : menu.items()) {
        GtkWidget* widget = build_item(item, accelerators, shared_actions);
        // Shown one by one, as in build_submenu, so that their accelerators work.
        gtk_widget_show(widget);
        gtk_menu_shell_append(GTK_MENU_SHELL(bar), widget);
    }
    return bar;
}

} // namespace webshell::gtk
