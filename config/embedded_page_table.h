#pragma once

#include "webshell/core/embedded_pages.h"

namespace kestmor {

// The local pages, generated at build time from dist-www/ (see tools/). Start-up builds it once and hands
// it to build_context; the program and the tests link the library `kestmor_embedded_pages` for it.
webshell::EmbeddedPages embedded_page_table();

} // namespace kestmor
