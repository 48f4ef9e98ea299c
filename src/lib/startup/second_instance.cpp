#include "lib/startup/second_instance.h"

#include "lib/windows/main_window.h"

#include <algorithm>

namespace kestmor {

void on_second_instance(webshell::App& app, const webshell::SecondLaunch& launch) {
    // Bytes, case-sensitive, every argument including the first; --hidden and the directory are not looked
    // at.
    const bool carries_link =
        std::ranges::any_of(launch.args, [](const std::string& arg) { return arg.starts_with("kestmor:"); });
    if (!carries_link) {
        show_main_window(app);
    }
}

} // namespace kestmor
