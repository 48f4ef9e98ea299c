#pragma once

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <typeindex>

namespace webshell {

// The readable name of a type, for the one message that names a missing state.
template <class T>
constexpr std::string_view type_name() {
    std::string_view name = __PRETTY_FUNCTION__;
    const auto start = name.find("T = ") + 4;
    const auto end = name.find_first_of(";]", start);
    return name.substr(start, end - start);
}

// Shared state of the application: at most one value per type, looked up by its type from any thread. A
// registered value lives, at a fixed address, as long as the registry. The values guard themselves (for
// example with Synchronized); the registry only guards its own map.
class StateRegistry {
public:
    // Registers `value` unless a value of its type is already there; answers whether it registered it.
    template <class T>
    bool manage(T value) {
        std::lock_guard lock(m_mutex);
        return m_values.try_emplace(typeid(T), std::make_shared<T>(std::move(value))).second;
    }

    // Makes the value in place (for types that can be neither copied nor moved) unless one is there, and
    // answers the registered value.
    template <class T, class... Args>
    T& emplace(Args&&... args) {
        std::lock_guard lock(m_mutex);
        auto found = m_values.find(typeid(T));
        if (found == m_values.end()) {
            found = m_values.emplace(typeid(T), std::make_shared<T>(std::forward<Args>(args)...)).first;
        }
        return *static_cast<T*>(found->second.get());
    }

    template <class T>
    T* try_get() const {
        std::lock_guard lock(m_mutex);
        const auto found = m_values.find(typeid(T));
        return found == m_values.end() ? nullptr : static_cast<T*>(found->second.get());
    }

    // A lookup of a type that was never registered is a programming error that ends the program.
    template <class T>
    T& get() const {
        if (T* value = try_get<T>()) {
            return *value;
        }
        const auto name = type_name<T>();
        std::fprintf(stderr, "shared state `%.*s` was looked up before it was registered\n", int(name.size()),
                     name.data());
        std::abort();
    }

private:
    mutable std::mutex m_mutex;
    std::map<std::type_index, std::shared_ptr<void>> m_values;
};

} // namespace webshell
