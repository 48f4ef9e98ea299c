#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kestmor {

// A folder's event log: each event as its canonical compact JSON text (keys in byte order), oldest first.
// It holds at most `capacity` events and drops the oldest beyond that, except the newest event of each kind
// that the Computer page rebuilds its state from (the start, the agent's ready event, settings, the lists of
// conversations, commands and presets, the model, a resumed or reset conversation, the key and lock panels,
// the to-do list, and whether a turn or a shell runs). Those are kept, in their order, ahead of the newest
// events, so that a replay of a long conversation still opens the folder as it stands. Texts are shared and
// never change, so a copy of the log for a reply costs no copy of the texts.
class EventLog {
public:
    using Text = std::shared_ptr<const std::string>;

    explicit EventLog(std::size_t capacity);

    // Appends one event of the given `type` (empty when it has none).
    void append(std::string_view type, std::string text);
    void clear();
    std::size_t size() const { return m_kept.size() + m_recent.size(); }
    bool empty() const { return size() == 0; }

    // The texts in replay order: the kept state events, then the newest events.
    std::vector<Text> entries() const;
    // The same as plain texts.
    std::vector<std::string> texts() const;

private:
    struct Entry {
        // The kind of state the event sets, or empty for an event that only adds to the conversation.
        std::string_view state_kind;
        Text text;
    };

    std::size_t m_capacity;
    // Events that fell out of the newest ones but still hold the page's state, one per kind, oldest first.
    std::deque<Entry> m_kept;
    std::deque<Entry> m_recent;
};

// The kind of page state an event of this type sets, which one later event of the same kind replaces; empty
// for an event that only adds to the conversation.
std::string_view state_kind_of(std::string_view type);

} // namespace kestmor
