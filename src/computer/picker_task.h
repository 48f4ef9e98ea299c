#pragma once

#include "webshell/core/services/dialogs.h"

#include <functional>
#include <memory>

namespace webshell {
class App;
class Window;
} // namespace webshell

namespace kestmor {

// Shows a picker attached to `parent` without any thread waiting for the user, and hands the choice to
// `then` as a task on the async runtime, where the files it names may be examined and written. A desktop
// without pickers, or a picker that could not be shown, counts as cancelled, with a line on standard error.
void pick_then(webshell::App& app, webshell::PickerKind kind, const std::shared_ptr<webshell::Window>& parent,
               std::function<void(webshell::PickedPaths picked)> then);

} // namespace kestmor
