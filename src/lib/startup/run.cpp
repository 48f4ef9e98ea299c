#include "lib/startup/run.h"

#include "config/app_identifier.h"
#include "config/embedded_page_table.h"
#include "config/program_version.h"
#include "lib/startup/context_thread.h"
#include "lib/startup/start_watch.h"
#include "lib/startup/version_request.h"
#include "webshell/linux/process_info.h"
#include "webshell/linux/program_check.h"

#include <cstdio>

namespace kestmor {

// Kept apart from run_with so that code which never starts the real program links without the toolkit
// backend and the page table.
int run() {
    auto args = webshell::process_arguments();
    // Answered before any window, display or thread: an update checks with it that a new version starts.
    if (is_version_request(args)) {
        std::printf("%s\n", webshell::version_line(app_product_name, program_version()).c_str());
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (is_start_watch_request(args)) {
        return watch_new_version_start(args);
    }
    // Read before any thread starts: taking them changes the environment.
    StartAfterUpdate after_update{.confirmation = webshell::StartConfirmation::from_environment(),
                                  .failed_version = webshell::take_failed_start_version()};
    auto backend = webshell::make_backend();
    return run_with(
        *backend, std::move(args), [] { return build_context_on_thread(embedded_page_table()); },
        std::move(after_update));
}

} // namespace kestmor
