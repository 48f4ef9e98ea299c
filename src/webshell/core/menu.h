#pragma once

#include "webshell/core/main_thread.h"
#include "webshell/core/shortcut.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace webshell {

enum class MenuItemKind { item, check_item, separator, submenu, standard };

// The platform's own menu items: each shows the platform's text and does its own action; choosing one never
// reaches the program's menu-event handler.
enum class StandardItem {
    about,
    hide,
    hide_others,
    show_all,
    close_window,
    undo,
    redo,
    cut,
    copy,
    paste,
    select_all,
    toggle_full_screen,
    minimize,
    zoom,
};

// The description of one menu entry, from which the application creates a live MenuItem.
struct MenuEntry {
    MenuItemKind kind = MenuItemKind::item;
    // What the menu-event handler is told when the item is chosen (item and check item).
    std::string id;
    std::string text;
    // In the menu notation ("CmdOrCtrl+Shift+K"); empty for none.
    std::string accelerator;
    bool checked = false;
    StandardItem standard = StandardItem::about;
    std::vector<MenuEntry> children;

    static MenuEntry item(std::string id, std::string text, std::string accelerator = {});
    static MenuEntry check_item(std::string id, std::string text, bool checked);
    static MenuEntry separator();
    static MenuEntry submenu(std::string text, std::vector<MenuEntry> children);
    static MenuEntry standard_item(StandardItem standard);
};

// One created menu item. Its text and check mark can change at any time from any thread; the change is
// carried to the main thread, where the backends that show the item are told of it.
class MenuItem : public std::enable_shared_from_this<MenuItem> {
public:
    using Observer = std::function<void(const MenuItem&)>;

    // Keeps an observer registered; dropping it unregisters the observer.
    class Subscription {
    public:
        Subscription() = default;
        Subscription(std::weak_ptr<MenuItem> item, std::uint64_t id) : m_item(std::move(item)), m_id(id) {}
        Subscription(Subscription&& other) noexcept = default;
        Subscription& operator=(Subscription&& other) noexcept;
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;
        ~Subscription() { reset(); }
        void reset();

    private:
        std::weak_ptr<MenuItem> m_item;
        std::uint64_t m_id = 0;
    };

    // `entry` has been checked (MenuItem::create); its children become items of their own.
    MenuItem(const MenuEntry& entry, std::optional<Shortcut> accelerator, MainThread& main_thread);

    // Creates the item and its children, checking every accelerator and id on the way.
    static std::expected<std::shared_ptr<MenuItem>, std::string> create(const MenuEntry& entry,
                                                                        MainThread& main_thread);

    MenuItemKind kind() const { return m_kind; }
    const std::string& id() const { return m_id; }
    const std::optional<Shortcut>& accelerator() const { return m_accelerator; }
    // The accelerator as it was written.
    const std::string& accelerator_text() const { return m_accelerator_text; }
    StandardItem standard() const { return m_standard; }
    const std::vector<std::shared_ptr<MenuItem>>& children() const { return m_children; }
    std::string text() const;
    bool is_checked() const;

    std::expected<void, std::string> set_text(std::string text);
    std::expected<void, std::string> set_checked(bool checked);

    // For backends, on the main thread: called on the main thread after every change of text or check mark.
    [[nodiscard]] Subscription observe(Observer observer);

private:
    void changed();
    void forget(std::uint64_t id);

    MenuItemKind m_kind;
    std::string m_id;
    std::optional<Shortcut> m_accelerator;
    std::string m_accelerator_text;
    StandardItem m_standard;
    std::vector<std::shared_ptr<MenuItem>> m_children;
    MainThread& m_main_thread;

    mutable std::mutex m_mutex;
    std::string m_text;
    bool m_checked;
    std::uint64_t m_next_observer = 1;
    std::map<std::uint64_t, std::shared_ptr<Observer>> m_observers;
};

// A menu: the application's menu bar (its top-level entries are submenus) or a tray icon's menu.
class Menu {
public:
    explicit Menu(std::vector<std::shared_ptr<MenuItem>> items) : m_items(std::move(items)) {}

    const std::vector<std::shared_ptr<MenuItem>>& items() const { return m_items; }
    // The first item with this id, looking into submenus depth first; none when there is no such item.
    std::shared_ptr<MenuItem> find(std::string_view id) const;

private:
    std::vector<std::shared_ptr<MenuItem>> m_items;
};

} // namespace webshell
