#include "lib/commands/invoke_dispatcher.h"

#include "capture/capture_commands.h"
#include "capture/capture_picture_commands.h"
#include "computer/control_commands.h"
#include "computer/drop_commands.h"
#include "computer/folder_commands.h"
#include "computer/send_command.h"
#include "computer/start_command.h"
#include "lib/commands/caller_checks.h"
#include "lib/commands/command_args.h"
#include "lib/notifications/desktop_notify.h"
#include "lib/quick/quick_commands.h"
#include "lib/quick/take_pending.h"
#include "update/update_commands.h"
#include "webshell/core/app.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <type_traits>

namespace kestmor {
namespace {

using webshell::App;
using webshell::Invocation;
using Clock = std::chrono::steady_clock;
using OptionalText = std::optional<std::string>;
using OptionalTexts = std::optional<std::vector<std::string>>;

enum class Runs { in_call, as_task };

struct Command {
    std::string_view name;
    Runs runs;
    // Reads the arguments, runs the body and answers the call.
    void (*run)(App& app, Invocation& call);
};

// Reads the arguments in order, then calls `body` with them and answers with its outcome: a body without a
// value answers null. A bad argument answers the argument error and the body does not run, so no caller
// check is made either.
template <class Body, class... Args>
void answer_with(Invocation& call, Body body, Args... args) {
    auto values = read_arguments(call.command, call.args, args...);
    if (!values) {
        call.reply.reject(std::move(values.error()));
        return;
    }
    if constexpr (std::is_void_v<decltype(std::apply(body, std::move(*values)))>) {
        std::apply(body, std::move(*values));
        call.reply.resolve(nullptr);
    } else {
        call.reply.answer(webshell::InvokeResult(std::apply(body, std::move(*values))));
    }
}

constexpr Command commands[] = {
    {"quick_info", Runs::in_call,
     [](App& app, Invocation& call) { answer_with(call, [&app] { return quick_info(app); }); }},
    {"quick_close", Runs::in_call,
     [](App& app, Invocation& call) { answer_with(call, [&] { quick_close(app, *call.window); }); }},
    {"quick_submit", Runs::in_call,
     [](App& app, Invocation& call) {
         answer_with(
             call,
             [&](std::string text, OptionalText image, OptionalTexts images) {
                 quick_submit(app, *call.window, std::move(text), std::move(image), std::move(images),
                              Clock::now());
             },
             TextArg{"text"}, OptionalTextArg{"image"}, OptionalTextListArg{"images"});
     }},
    {"desktop_take_pending", Runs::in_call,
     [](App& app, Invocation& call) {
         answer_with(call, [&] { return desktop_take_pending(app, *call.window, Clock::now()); });
     }},
    {"capture_begin", Runs::as_task,
     [](App& app, Invocation& call) {
         // The start answers when the screen is frozen, from the runtime's timer, so the reply goes with it.
         if (auto values = read_arguments(call.command, call.args); !values) {
             call.reply.reject(std::move(values.error()));
         } else {
             capture_begin(app, *call.window, std::move(call.reply));
         }
     }},
    {"capture_take", Runs::in_call,
     [](App& app, Invocation& call) { answer_with(call, [&] { return capture_take(app, *call.window); }); }},
    {"capture_done", Runs::as_task,
     [](App& app, Invocation& call) { answer_with(call, [&] { return capture_done(app, *call.window); }); }},
    {"capture_cancel", Runs::as_task,
     [](App& app, Invocation& call) {
         answer_with(call, [&] { return capture_cancel(app, *call.window); });
     }},
    {"capture_image", Runs::as_task,
     [](App& app, Invocation& call) { answer_with(call, [&] { return capture_image(app, *call.window); }); }},
    {"capture_finish", Runs::as_task,
     [](App& app, Invocation& call) {
         answer_with(
             call,
             [&](double x0, double y0, double x1, double y1) {
                 return capture_finish(app, *call.window, x0, y0, x1, y1);
             },
             NumberArg{"x0"}, NumberArg{"y0"}, NumberArg{"x1"}, NumberArg{"y1"});
     }},
    {"desktop_notify", Runs::in_call,
     [](App& app, Invocation& call) {
         answer_with(
             call,
             [&](std::string title, std::string body) {
                 desktop_notify(app, *call.window, std::move(title), std::move(body), Clock::now());
             },
             TextArg{"title"}, TextArg{"body"});
     }},
    {"desktop_info", Runs::in_call,
     [](App& app, Invocation& call) { answer_with(call, [&] { return desktop_info(app); }); }},
    {"desktop_update", Runs::in_call,
     [](App& app, Invocation& call) {
         answer_with(call, [&] {
             desktop_update(app, is_service_main_window(app, *call.window) ? CallerCheck::passed
                                                                           : CallerCheck::refused);
         });
     }},
    // A dropped file is read away from the UI thread: a picture may be 8 MiB, and the file may lie on a slow
    // disk.
    {"computer_read_dropped", Runs::as_task,
     [](App& app, Invocation& call) {
         answer_with(
             call,
             [&](std::string path) { return computer_read_dropped(app, *call.window, std::move(path)); },
             TextArg{"path"});
     }},
    {"computer_add_dropped_folder", Runs::in_call,
     [](App& app, Invocation& call) {
         // The change of the saved list answers once it is saved, in turn with the list's other changes.
         if (auto values = read_arguments(call.command, call.args, TextArg{"path"}); !values) {
             call.reply.reject(std::move(values.error()));
         } else {
             auto& [path] = *values;
             computer_add_dropped_folder(app, call.window, std::move(path), std::move(call.reply));
         }
     }},
    {"computer_pick_files", Runs::as_task,
     [](App& app, Invocation& call) {
         // The picker answers once the user is done, from a task of its own, so the reply goes with it.
         if (auto values = read_arguments(call.command, call.args); !values) {
             call.reply.reject(std::move(values.error()));
         } else {
             computer_pick_files(app, call.window, std::move(call.reply));
         }
     }},
    {"computer_add_folder", Runs::as_task,
     [](App& app, Invocation& call) {
         if (auto values = read_arguments(call.command, call.args); !values) {
             call.reply.reject(std::move(values.error()));
         } else {
             computer_add_folder(app, call.window, std::move(call.reply));
         }
     }},
    {"computer_remove_folder", Runs::in_call,
     [](App& app, Invocation& call) {
         // The change of the saved list answers once it is saved, in turn with the list's other changes.
         if (auto values = read_arguments(call.command, call.args, TextArg{"folder"}); !values) {
             call.reply.reject(std::move(values.error()));
         } else {
             auto& [folder] = *values;
             computer_remove_folder(app, call.window, std::move(folder), std::move(call.reply));
         }
     }},
    {"computer_reveal", Runs::in_call,
     [](App& app, Invocation& call) {
         answer_with(
             call, [&](std::string folder) { return computer_reveal(app, *call.window, std::move(folder)); },
             TextArg{"folder"});
     }},
    {"computer_start", Runs::in_call,
     [](App& app, Invocation& call) {
         // The start runs on a thread of its own and answers from there, so the reply goes with it.
         if (auto values =
                 read_arguments(call.command, call.args, TextArg{"folder"}, OptionalFlagArg{"restart"});
             !values) {
             call.reply.reject(std::move(values.error()));
         } else {
             auto& [folder, restart] = *values;
             computer_start(app, call.window, std::move(folder), restart, std::move(call.reply));
         }
     }},
    // A folder's log may hold thousands of long events: it is written out away from the UI thread.
    {"computer_state", Runs::as_task,
     [](App& app, Invocation& call) {
         answer_with(
             call, [&](OptionalText folder) { return computer_state(app, *call.window, std::move(folder)); },
             OptionalTextArg{"folder"});
     }},
    {"computer_stop", Runs::in_call,
     [](App& app, Invocation& call) {
         answer_with(
             call, [&](std::string folder) { return computer_stop(app, *call.window, std::move(folder)); },
             TextArg{"folder"});
     }},
    {"computer_open", Runs::in_call,
     [](App& app, Invocation& call) {
         answer_with(
             call, [&](std::string what) { return computer_open(app, *call.window, std::move(what)); },
             TextArg{"what"});
     }},
    {"computer_send", Runs::in_call,
     [](App& app, Invocation& call) {
         answer_with(
             call,
             [&](std::string folder, nlohmann::json msg) {
                 return computer_send(app, *call.window, std::move(folder), std::move(msg));
             },
             TextArg{"folder"}, JsonArg{"msg"});
     }},
};

} // namespace

bool invoke_dispatcher(App& app, Invocation& call) {
    // The whole name, byte for byte: no trimming, no case folding, no prefixes.
    const auto* command = std::ranges::find(commands, std::string_view(call.command), &Command::name);
    if (command == std::end(commands)) {
        return false;
    }
    if (command->runs == Runs::in_call) {
        command->run(app, call);
        return true;
    }
    // The task owns the call from here: it reads the arguments, runs the body and answers when it ends.
    auto owned = std::make_shared<Invocation>(std::move(call));
    app.runtime().spawn([&app, owned, run = command->run] { run(app, *owned); });
    return true;
}

} // namespace kestmor
