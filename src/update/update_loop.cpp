#include "update/update_loop.h"

#include "update/update_check.h"
#include "webshell/core/app.h"

#include <memory>

namespace kestmor {

void update_loop(const ScheduleAfter& schedule, std::function<void()> check) {
    // Each pass schedules the next only once its check is over, so the interval runs from a check's end.
    auto pass = std::make_shared<std::function<void()>>();
    *pass = [schedule, check = std::move(check), weak = std::weak_ptr(pass)] {
        check();
        if (const auto next = weak.lock()) {
            schedule(check_interval, [next] { (*next)(); });
        }
    };
    schedule(first_check_delay, [pass] { (*pass)(); });
}

void spawn_update_task(webshell::App& app) {
    app.runtime().spawn([&app] {
        // The waits are timers; each check waits for the network, on a thread of its own.
        update_loop(
            [&app](auto delay, auto then) {
                app.runtime().after(delay,
                                    [&app, then = std::move(then)] { app.runtime().spawn_blocking(then); });
            },
            [&app] { check_for_update(app, CheckKind::periodic); });
    });
}

} // namespace kestmor
