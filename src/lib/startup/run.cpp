#include "lib/startup/run.h"

#include "config/embedded_page_table.h"
#include "lib/startup/context_thread.h"
#include "webshell/linux/process_info.h"

namespace kestmor {

// Kept apart from run_with so that code which never starts the real program links without the toolkit
// backend and the page table.
int run() {
    auto backend = webshell::make_backend();
    return run_with(*backend, webshell::process_arguments(),
                    [] { return build_context_on_thread(embedded_page_table()); });
}

} // namespace kestmor
