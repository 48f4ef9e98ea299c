#pragma once

#include <chrono>
#include <functional>

namespace webshell {
class App;
}

namespace kestmor {

inline constexpr std::chrono::seconds first_check_delay{20};
// Counted from the end of one check to the start of the next.
inline constexpr std::chrono::seconds check_interval{3600};

// Runs `then` once `delay` has passed, without holding a thread while it waits.
using ScheduleAfter =
    std::function<void(std::chrono::steady_clock::duration delay, std::function<void()> then)>;

// The periodic checks: `check` after first_check_delay, then again check_interval after each check has
// ended, for as long as `schedule` runs what it is given.
void update_loop(const ScheduleAfter& schedule, std::function<void()> check);

// Starts the periodic update checks on the async runtime and returns at once; they run until the
// program ends.
void spawn_update_task(webshell::App& app);

} // namespace kestmor
