#pragma once

#include "webshell/core/page_router.h"
#include "webshell/core/shell_config.h"
#include "webshell/gtk/glib_ptr.h"

#include <filesystem>
#include <optional>
#include <webkit2/webkit2.h>

namespace webshell::gtk {

// The one WebKit context that every web view of the application shares: the app's own scheme serving the
// embedded pages, the preferred languages, and the persistent website data (cookies, storage) in the
// application's own directories. Must exist before the first web view is made.
class WebContext {
public:
    WebContext(const ShellConfig& config, const std::optional<std::filesystem::path>& data_directory);
    WebContext(const WebContext&) = delete;
    WebContext& operator=(const WebContext&) = delete;

    WebKitWebContext* get() const { return m_context.get(); }

private:
    static void on_app_request(WebKitURISchemeRequest* request, gpointer self);
    void serve(WebKitURISchemeRequest* request) const;

    PageRouter m_router;
    GObjectPtr<WebKitWebContext> m_context;
};

} // namespace webshell::gtk
