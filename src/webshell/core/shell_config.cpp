/*
 * Joins scheme, host and file into a page URL; the file is not escaped.
 */
#include "webshell/core/shell_config.h"

namespace webshell {

std::string app_page_url(std::string_view file) {
    std::string url(app_scheme);
    url += "://";
    url += app_host;
    url += '/';
    url += file;
    return url;
}

} // namespace webshell
