/*
 * Builds the application context on a pthread with a chosen stack size. run_context_thread creates
 * the thread and joins it. run_job calls the build function and leaves either the context or the
 * exception text in a ThreadJob. context_or_exit turns a failure into a message on standard error
 * and exit status 101. build_context_on_thread chains both for start-up.
 */
#include "lib/startup/context_thread.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <pthread.h>

namespace kestmor {
namespace {

// Lives on the caller's stack. The caller joins the thread before reading `context` or `error`, so
// the thread's writes are complete by then.
struct ThreadJob {
    const std::function<AppContext()>* build;
    std::optional<AppContext> context;
    std::string error;
};

void* run_job(void* argument) {
    auto& job = *static_cast<ThreadJob*>(argument);
    // No exception may leave a thread's start routine; a failed build becomes the job's error.
    try {
        // On a throw `context` stays empty, which run_context_thread reads as a failed build.
        job.context.emplace((*job.build)());
    } catch (const std::exception& error) {
        job.error = error.what();
    } catch (...) {
        job.error = "unknown error";
    }
    return nullptr;
}

} // namespace

std::expected<AppContext, ContextThreadError> run_context_thread(const std::function<AppContext()>& build,
                                                                 std::size_t stack_size) {
    const ContextThreadError cannot_create{ContextThreadFailure::cannot_create_thread,
                                           "unable to create thread with 8MiB stack"};
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        return std::unexpected(cannot_create);
    }
    ThreadJob job{.build = &build, .context = std::nullopt, .error = {}};
    pthread_t thread;
    // The && stops pthread_create from running when the stack size is refused; the attributes are
    // destroyed on both paths.
    const bool created = pthread_attr_setstacksize(&attributes, stack_size) == 0 &&
                         pthread_create(&thread, &attributes, run_job, &job) == 0;
    pthread_attr_destroy(&attributes);
    if (!created) {
        return std::unexpected(cannot_create);
    }
    // After the join, `build` and `job` are no longer in use by the thread.
    pthread_join(thread, nullptr);
    if (!job.context) {
        return std::unexpected(ContextThreadError{
            ContextThreadFailure::build_failed,
            "kestmor: the generated configuration failed during creation: " + job.error,
        });
    }
    return std::move(*job.context);
}

AppContext context_or_exit(std::expected<AppContext, ContextThreadError> context) {
    if (!context) {
        std::fprintf(stderr, "%s\n", context.error().message.c_str());
        std::exit(101);
    }
    return std::move(*context);
}

AppContext build_context_on_thread(webshell::EmbeddedPages pages) {
    // `pages` is captured by reference. It is moved from inside the thread, which ends before this
    // frame returns.
    return context_or_exit(run_context_thread([&pages] { return build_context(std::move(pages)); }));
}

} // namespace kestmor
