#pragma once

#include <memory>
#include <utility>

namespace webshell {

// Holds a value that is built on first use and never destroyed, for process-wide state that detached
// threads may still use while the program ends, after static destructors would have run.
template <class T>
class NeverDestroyed {
public:
    template <class... Args>
    explicit NeverDestroyed(Args&&... args) {
        std::construct_at(&m_value, std::forward<Args>(args)...);
    }
    NeverDestroyed(const NeverDestroyed&) = delete;
    NeverDestroyed& operator=(const NeverDestroyed&) = delete;
    // Deliberately leaves the value alone.
    ~NeverDestroyed() {}

    T& get() { return m_value; }

private:
    union {
        T m_value;
    };
};

} // namespace webshell
