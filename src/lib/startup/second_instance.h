#pragma once

#include "webshell/core/second_launch.h"
#include "webshell/core/services/notifications.h"

namespace webshell {
class App;
}

namespace kestmor {

// A later launch while the program runs: it shows the main window, unless one of its arguments is a link of
// the program's own scheme (it begins with "kestmor:"), which the deep-link service reports instead.
void on_second_instance(webshell::App& app, const webshell::SecondLaunch& launch);

// What a launch tells the user when the running instance hangs and cannot take over from it.
webshell::Notification unanswered_launch_notice(bool german);

} // namespace kestmor
