#pragma once

#include "config/app_context.h"

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace kestmor {

// The configuration is built on a thread of its own with a large stack, as the generated configuration
// can need more stack than a default thread offers.
inline constexpr std::size_t context_thread_stack_size = 8 * 1024 * 1024;

enum class ContextThreadFailure {
    cannot_create_thread, // the message is "unable to create thread with 8MiB stack"
    build_failed,         // the build threw; the message names the generated configuration
};

struct ContextThreadError {
    ContextThreadFailure failure;
    std::string message;
};

// Runs `build` on a new thread with the given stack size and waits for it.
std::expected<AppContext, ContextThreadError>
run_context_thread(const std::function<AppContext()>& build,
                   std::size_t stack_size = context_thread_stack_size);

// The context, or the end of the process: the failure's message on standard error and exit status 101.
AppContext context_or_exit(std::expected<AppContext, ContextThreadError> context);

// What start-up does: build the context from the embedded pages on the 8 MiB thread, or end the process with
// the failure's message on standard error and exit status 101.
AppContext build_context_on_thread(webshell::EmbeddedPages pages);

} // namespace kestmor
