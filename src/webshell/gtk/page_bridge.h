#pragma once

#include "webshell/core/bridge_envelope.h"
#include "webshell/core/bridge_pieces.h"
#include "webshell/core/sender_origin.h"
#include "webshell/gtk/glib_ptr.h"

#include <functional>
#include <string>
#include <webkit2/webkit2.h>

namespace webshell::gtk {

// The command bridge of one web view: the bridge script in its top frame, the script message handler with
// reply that the script posts to, and the way back for the answers. Only messages that carry this view's
// secret become calls; others are refused at once. A call's large strings arrive ahead of it in pieces and
// wait in a store that forgets them when the view commits another page. A call from a document of another
// origin than the one the view shows now (a page that is being left) is refused like an ungranted one.
class PageBridge {
public:
    // Receives each call on the main thread; the reply may be answered later and from any thread.
    using CallHandler = std::function<void(PageCall call, InvokeReply reply)>;

    PageBridge(WebKitWebView* view, CallHandler on_call);
    ~PageBridge();
    PageBridge(const PageBridge&) = delete;
    PageBridge& operator=(const PageBridge&) = delete;

private:
    static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    bool sent_by_shown_document(std::optional<std::string_view> sender_page);

    GObjectPtr<WebKitWebView> m_view;
    GObjectPtr<WebKitUserContentManager> m_manager;
    std::string m_secret;
    CallHandler m_on_call;
    PieceStore m_pieces;
    SenderOriginCheck m_sender_origin;
};

} // namespace webshell::gtk
