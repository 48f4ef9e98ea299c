#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

// Messages of a bench page (kind and text) handed from the main thread to the bench's driver thread, which
// waits for them one kind at a time.
class ControlMailbox {
public:
    void post(std::string kind, std::string text) {
        {
            std::lock_guard lock(m_mutex);
            m_messages.emplace_back(std::move(kind), std::move(text));
        }
        m_posted.notify_all();
    }

    void clear() {
        std::lock_guard lock(m_mutex);
        m_messages.clear();
    }

    // The text of the first message of `kind`, dropping the messages before it; none after `timeout`.
    std::optional<std::string> wait_for(const std::string& kind, std::chrono::seconds timeout) {
        std::unique_lock lock(m_mutex);
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            while (!m_messages.empty()) {
                auto [found_kind, text] = std::move(m_messages.front());
                m_messages.pop_front();
                if (found_kind == kind) {
                    return std::move(text);
                }
            }
            if (m_posted.wait_until(lock, deadline) == std::cv_status::timeout && m_messages.empty()) {
                return std::nullopt;
            }
        }
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<std::pair<std::string, std::string>> m_messages;
};
