#include "webshell/gtk/web_context.h"

#include "webshell/core/preferred_languages.h"
#include "webshell/core/url.h"

#include <string>
#include <vector>

namespace webshell::gtk {
namespace {

GObjectPtr<WebKitWebsiteDataManager>
make_data_manager(const std::optional<std::filesystem::path>& data_directory, std::string_view identifier) {
    if (!data_directory) {
        return adopt(webkit_website_data_manager_new_ephemeral());
    }
    const std::string data = (*data_directory / "webview").string();
    const std::string cache =
        (std::filesystem::path(g_get_user_cache_dir()) / identifier / "webview").string();
    return adopt(webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory",
                                                 cache.c_str(), nullptr));
}

// The same list that decides the host's own language, so that a page's navigator.language agrees with it.
// With no preference the web view says en-US, which is also what it would assume for the plain C locale.
void set_preferred_languages(WebKitWebContext* context) {
    auto languages = preferred_languages();
    if (languages.empty()) {
        languages.push_back("en-US");
    }
    std::vector<const gchar*> list;
    for (const auto& language : languages) {
        list.push_back(language.c_str());
    }
    list.push_back(nullptr);
    webkit_web_context_set_preferred_languages(context, list.data());
}

} // namespace

WebContext::WebContext(const ShellConfig& config, const std::optional<std::filesystem::path>& data_directory)
    : m_router(config.pages ? *config.pages : EmbeddedPages{}, config.content_security_policy) {
    auto data_manager = make_data_manager(data_directory, config.identifier);
    m_context = adopt(webkit_web_context_new_with_website_data_manager(data_manager.get()));
    if (data_directory) {
        const std::string cookies = (*data_directory / "webview" / "cookies.sqlite").string();
        webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(m_context.get()),
                                                     cookies.c_str(),
                                                     WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    }
    // Web content runs in its own processes inside a bubblewrap sandbox.
    webkit_web_context_set_sandbox_enabled(m_context.get(), TRUE);
    set_preferred_languages(m_context.get());

    const std::string scheme(app_scheme);
    webkit_web_context_register_uri_scheme(m_context.get(), scheme.c_str(), &WebContext::on_app_request, this,
                                           nullptr);
    // A secure scheme gives the local pages a secure context; a CORS-enabled one lets them load their own
    // scripts and fetch from their origin like any web origin.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_context.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

void WebContext::on_app_request(WebKitURISchemeRequest* request, gpointer self) {
    static_cast<WebContext*>(self)->serve(request);
}

void WebContext::serve(WebKitURISchemeRequest* request) const {
    // Only the app's own host serves pages; any other host of the scheme is not found.
    const auto url = parse_url(webkit_uri_scheme_request_get_uri(request));
    const bool own_host = url && url->hostname() == app_host;
    const auto page = own_host ? m_router.serve(url->pathname())
                               : PageResponse{404, "text/plain; charset=utf-8", {}, "not found"};

    GBytesPtr bytes(g_bytes_new(page.body.data(), page.body.size()));
    auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    auto response = adopt(webkit_uri_scheme_response_new(stream.get(), gint64(page.body.size())));
    webkit_uri_scheme_response_set_status(response.get(), guint(page.status), nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), page.media_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : page.headers) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    // The response takes the headers over.
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

} // namespace webshell::gtk
