#include "computer/event_log.h"

#include <algorithm>
#include <array>
#include <utility>

namespace kestmor {
namespace {

struct StateKind {
    std::string_view type;
    std::string_view kind;
};

// The events from which the Computer page sets its state rather than adding to the conversation. A turn's
// start and end share one kind, as do a shell's: only the newer tells whether the agent is busy.
constexpr std::array<StateKind, 17> state_kinds = {{
    {"started", "started"},
    {"ready", "ready"},
    {"settings", "settings"},
    {"sessions", "sessions"},
    {"presets", "presets"},
    {"commands", "commands"},
    {"model", "model"},
    {"resumed", "resumed"},
    {"reset", "reset"},
    {"auth.needed", "auth.needed"},
    {"auth.error", "auth.error"},
    {"locked", "locked"},
    {"todo", "todo"},
    {"turn.started", "turn"},
    {"turn.completed", "turn"},
    {"shell.start", "shell"},
    {"shell.end", "shell"},
}};

} // namespace

std::string_view state_kind_of(std::string_view type) {
    const auto found = std::ranges::find(state_kinds, type, &StateKind::type);
    return found == state_kinds.end() ? std::string_view() : found->kind;
}

EventLog::EventLog(std::size_t capacity) : m_capacity(capacity) {}

void EventLog::append(std::string_view type, std::string text) {
    m_recent.push_back(Entry{state_kind_of(type), std::make_shared<const std::string>(std::move(text))});
    while (size() > m_capacity && !m_recent.empty()) {
        Entry oldest = std::move(m_recent.front());
        m_recent.pop_front();
        if (oldest.state_kind.empty()) {
            continue;
        }
        // Every kept event is older than this one: a kept one of the same kind has been replaced by it.
        std::erase_if(m_kept, [&](const Entry& kept) { return kept.state_kind == oldest.state_kind; });
        m_kept.push_back(std::move(oldest));
    }
}

void EventLog::clear() {
    m_kept.clear();
    m_recent.clear();
}

std::vector<EventLog::Text> EventLog::entries() const {
    std::vector<Text> texts;
    texts.reserve(size());
    for (const auto* part : {&m_kept, &m_recent}) {
        for (const auto& entry : *part) {
            texts.push_back(entry.text);
        }
    }
    return texts;
}

std::vector<std::string> EventLog::texts() const {
    std::vector<std::string> texts;
    texts.reserve(size());
    for (const auto& text : entries()) {
        texts.push_back(*text);
    }
    return texts;
}

} // namespace kestmor
