/*
 * Allows a Computer-window navigation only when the URL passes the shared app-page test.
 */
#include "computer/computer_navigation.h"

#include "shared/internal_window.h"

namespace kestmor {

bool computer_navigation_filter(const webshell::Url& url) {
    return is_app_page_url(url);
}

} // namespace kestmor
