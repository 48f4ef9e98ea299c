/*
 * Injects the embedded observer script into a web view's top frame at document start, called with
 * the given settings JSON; returns false when the page table does not serve that script.
 */
#include "page_observer.h"

#include "config/embedded_page_table.h"
#include "webshell/core/page_router.h"

bool add_page_observer(WebKitWebView* view, const std::string& settings_json) {
    const webshell::PageRouter router(kestmor::embedded_page_table(), {});
    const auto response = router.serve("/computer_observer.js");
    if (response.status != 200) {
        return false;
    }
    // The appended call means the served body must evaluate to a function taking the settings,
    // e.g. body F with settings {"a":1} becomes F({"a":1});.
    const std::string source = response.body + "(" + settings_json + ");\n";
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
    webkit_user_script_unref(script);
    return true;
}
