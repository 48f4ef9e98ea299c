/*
 * Checks a page's call against the grants, using the calling window's label and current URL, then
 * answers the shell's drag command itself or hands the call to the program's handler.
 */
#include "webshell/core/page_call.h"

#include "webshell/core/window.h"

namespace webshell {
namespace {

std::expected<void, std::string> check_access(const CommandGrants* grants, const Invocation& call) {
    // A missing grant table or window gets the same refusal as an ungranted command.
    if (!grants || !call.window) {
        return std::unexpected(command_refusal(call.command));
    }
    // A window shows one web view, which carries the window's label.
    const auto url = call.window->url();
    // A window with no URL is checked with a null URL rather than refused here.
    const Caller caller{call.window->label(), url ? &*url : nullptr};
    return check_command_access(*grants, call.command, caller);
}

void answer_status(InvokeReply& reply, const Status& status) {
    if (status) {
        reply.resolve(nullptr);
    } else {
        reply.reject(status.error());
    }
}

} // namespace

std::string unknown_command_error(std::string_view command) {
    return "Command " + std::string(command) + " not found";
}

void carry_out_page_call(Invocation call, const CommandGrants* grants,
                         const std::function<bool(Invocation&)>& program_handler) {
    if (auto access = check_access(grants, call); !access) {
        call.reply.reject(std::move(access.error()));
        return;
    }
    // The shell's command is matched before the program's handler, so the handler never sees it.
    if (call.command == start_dragging_command) {
        answer_status(call.reply, call.window->start_dragging());
        return;
    }
    // A handler that answers true has taken over answering the call; false, or no handler, rejects
    // it as unknown.
    if (!program_handler || !program_handler(call)) {
        call.reply.reject(unknown_command_error(call.command));
    }
}

} // namespace webshell
