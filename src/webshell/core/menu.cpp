/*
 * Builds live menu items from MenuEntry descriptions, checking ids, child placement and
 * accelerators, and rejects the whole tree on the first bad entry. Text and check-mark changes go
 * through MainThread::call, so they are applied and announced on the main thread whichever thread
 * asks. Announcing works by copying the registered observers and running them outside the item's
 * lock. Backends register observers and keep a Subscription, whose reset or destruction removes
 * the observer from the item. Menu::find searches the finished tree by id.
 */
#include "webshell/core/menu.h"

#include <utility>

namespace webshell {
namespace {

// Depth first, in menu order.
std::shared_ptr<MenuItem> find_in(const std::vector<std::shared_ptr<MenuItem>>& items, std::string_view id) {
    for (const auto& item : items) {
        // Only item and check item are matched by id; a separator, submenu or standard item is
        // never returned, but a submenu's children are still searched.
        const bool chosen_by_id =
            item->kind() == MenuItemKind::item || item->kind() == MenuItemKind::check_item;
        if (chosen_by_id && item->id() == id) {
            return item;
        }
        if (auto found = find_in(item->children(), id)) {
            return found;
        }
    }
    return nullptr;
}

} // namespace

// Each factory sets only the fields its kind uses; every other field keeps MenuEntry's default.
MenuEntry MenuEntry::item(std::string id, std::string text, std::string accelerator) {
    MenuEntry entry;
    entry.kind = MenuItemKind::item;
    entry.id = std::move(id);
    entry.text = std::move(text);
    entry.accelerator = std::move(accelerator);
    return entry;
}

MenuEntry MenuEntry::check_item(std::string id, std::string text, bool checked) {
    MenuEntry entry;
    entry.kind = MenuItemKind::check_item;
    entry.id = std::move(id);
    entry.text = std::move(text);
    entry.checked = checked;
    return entry;
}

MenuEntry MenuEntry::separator() {
    MenuEntry entry;
    entry.kind = MenuItemKind::separator;
    return entry;
}

MenuEntry MenuEntry::submenu(std::string text, std::vector<MenuEntry> children) {
    MenuEntry entry;
    entry.kind = MenuItemKind::submenu;
    entry.text = std::move(text);
    entry.children = std::move(children);
    return entry;
}

MenuEntry MenuEntry::standard_item(StandardItem standard) {
    MenuEntry entry;
    entry.kind = MenuItemKind::standard;
    entry.standard = standard;
    return entry;
}

MenuItem::Subscription& MenuItem::Subscription::operator=(Subscription&& other) noexcept {
    // The self-move guard matters because reset would otherwise unregister the very observer being
    // kept; the moved-from subscription is left with id 0 and an empty pointer.
    if (this != &other) {
        reset();
        m_item = std::move(other.m_item);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

void MenuItem::Subscription::reset() {
    // When the item is already gone the lock fails and there is nothing to forget; a second reset
    // finds an empty pointer and does nothing.
    if (auto item = m_item.lock()) {
        item->forget(m_id);
    }
    m_item.reset();
    m_id = 0;
}

MenuItem::MenuItem(const MenuEntry& entry, std::optional<Shortcut> accelerator, MainThread& main_thread)
    : m_kind(entry.kind), m_id(entry.id), m_accelerator(std::move(accelerator)),
      m_accelerator_text(entry.accelerator), m_standard(entry.standard), m_main_thread(main_thread),
      m_text(entry.text), m_checked(entry.checked) {}

std::expected<std::shared_ptr<MenuItem>, std::string> MenuItem::create(const MenuEntry& entry,
                                                                       MainThread& main_thread) {
    const bool chosen_by_id = entry.kind == MenuItemKind::item || entry.kind == MenuItemKind::check_item;
    // Only kinds chosen by id need one, so a separator or submenu with an empty id is accepted.
    if (chosen_by_id && entry.id.empty()) {
        return std::unexpected("the menu item `" + entry.text + "` has no id");
    }
    if (entry.kind != MenuItemKind::submenu && !entry.children.empty()) {
        return std::unexpected("only a submenu can hold menu items");
    }
    std::optional<Shortcut> accelerator;
    // An empty accelerator means none; one that fails to parse ends creation with the parser's
    // error.
    if (!entry.accelerator.empty()) {
        auto parsed = parse_accelerator(entry.accelerator);
        if (!parsed) {
            return std::unexpected(parsed.error());
        }
        accelerator = std::move(*parsed);
    }
    auto item = std::make_shared<MenuItem>(entry, std::move(accelerator), main_thread);
    for (const auto& child_entry : entry.children) {
        // Children are created recursively, so the first failing entry anywhere below ends
        // creation with its error and the partly built item is dropped.
        auto child = create(child_entry, main_thread);
        if (!child) {
            return std::unexpected(child.error());
        }
        item->m_children.push_back(std::move(*child));
    }
    return item;
}

std::string MenuItem::text() const {
    std::lock_guard lock(m_mutex);
    return m_text;
}

bool MenuItem::is_checked() const {
    std::lock_guard lock(m_mutex);
    return m_checked;
}

std::expected<void, std::string> MenuItem::set_text(std::string text) {
    // The lambda holds text by reference: call either runs it inline or blocks until it is
    // answered, so text stays alive while it can run. Any kind of item may have its text changed.
    return m_main_thread.call<void>([this, &text]() -> std::expected<void, std::string> {
        {
            std::lock_guard lock(m_mutex);
            m_text = std::move(text);
        }
        changed();
        return {};
    });
}

std::expected<void, std::string> MenuItem::set_checked(bool checked) {
    // This is checked on the calling thread, so a wrong kind fails at once without a trip to the
    // main thread.
    if (m_kind != MenuItemKind::check_item) {
        return std::unexpected("the menu item `" + m_id + "` has no check mark");
    }
    return m_main_thread.call<void>([this, checked]() -> std::expected<void, std::string> {
        {
            std::lock_guard lock(m_mutex);
            m_checked = checked;
        }
        // Running inside the call job, changed and so every observer run on the main thread.
        changed();
        return {};
    });
}

MenuItem::Subscription MenuItem::observe(Observer observer) {
    std::lock_guard lock(m_mutex);
    // Ids start at 1 and only grow, so 0 stays free to mean an empty subscription.
    const auto id = m_next_observer++;
    m_observers.emplace(id, std::make_shared<Observer>(std::move(observer)));
    // The subscription holds only a weak pointer, so it never keeps the item alive.
    return Subscription(weak_from_this(), id);
}

void MenuItem::forget(std::uint64_t id) {
    std::lock_guard lock(m_mutex);
    m_observers.erase(id);
}

void MenuItem::changed() {
    // Observers run without the lock: they read the item back.
    std::vector<std::shared_ptr<Observer>> observers;
    {
        std::lock_guard lock(m_mutex);
        // Copying the shared pointers keeps each observer alive even if it is forgotten while the
        // loop below runs; one forgotten after this copy still gets this change.
        for (const auto& [id, observer] : m_observers) {
            observers.push_back(observer);
        }
    }
    for (const auto& observer : observers) {
        (*observer)(*this);
    }
}

std::shared_ptr<MenuItem> Menu::find(std::string_view id) const {
    // Searches from the top-level items, so the first match in menu order wins when ids repeat.
    return find_in(m_items, id);
}

} // namespace webshell
