#pragma once

#include <atomic>
#include <cstddef>

namespace kestmor {

// The bytes that the strips of one picture may write together, counted as they are written from several
// threads. Once they pass the limit the picture is known to be too long, and every strip stops.
class OutputBudget {
public:
    explicit OutputBudget(std::size_t limit) : m_limit(limit) {}

    // Counts `bytes` more; false once the total has passed the limit.
    bool spend(std::size_t bytes) {
        const std::size_t total = m_spent.fetch_add(bytes, std::memory_order_relaxed) + bytes;
        if (total > m_limit) {
            m_exceeded.store(true, std::memory_order_relaxed);
        }
        return !exceeded();
    }

    bool exceeded() const { return m_exceeded.load(std::memory_order_relaxed); }

private:
    std::size_t m_limit;
    std::atomic<std::size_t> m_spent{0};
    std::atomic<bool> m_exceeded{false};
};

} // namespace kestmor
