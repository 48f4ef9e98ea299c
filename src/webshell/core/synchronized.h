#pragma once

#include <mutex>
#include <utility>

namespace webshell {

// One value behind one mutex; the value is reached only through a lock. Hold a lock for a short read or
// write only: never across a window call, a page evaluation or a wait for another thread.
template <class T>
class Synchronized {
public:
    class Locked {
    public:
        explicit Locked(Synchronized& owner) : m_lock(owner.m_mutex), m_value(owner.m_value) {}
        T* operator->() const { return &m_value; }
        T& operator*() const { return m_value; }

    private:
        std::unique_lock<std::mutex> m_lock;
        T& m_value;
    };

    Synchronized() = default;
    explicit Synchronized(T value) : m_value(std::move(value)) {}
    Synchronized(const Synchronized&) = delete;
    Synchronized& operator=(const Synchronized&) = delete;

    Locked lock() { return Locked(*this); }

private:
    std::mutex m_mutex;
    T m_value;
};

} // namespace webshell
