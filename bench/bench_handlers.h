#pragma once

#include "webshell/gtk/glib_ptr.h"

#include <functional>
#include <string>
#include <webkit2/webkit2.h>

// The script message handlers with reply that a bench page talks to beside the command bridge, registered
// straight on the web view's content manager: no secret, no grant check, no dispatch.
//   benchEcho     the reference for a bridge call: answers {ok: true, value: <the message's "json" member>},
//                 the same kind of value that the bridge answers, without ever leaving the script engine.
//   benchControl  the bench's own channel: {kind, text} goes to the handler on the main thread, and its
//                 answer comes back as {ok, value}.
class BenchHandlers {
public:
    struct Answer {
        bool ok = true;
        std::string text;
    };
    using ControlHandler = std::function<Answer(const std::string& kind, const std::string& text)>;

    BenchHandlers(WebKitWebView* view, ControlHandler on_control);
    ~BenchHandlers();
    BenchHandlers(const BenchHandlers&) = delete;
    BenchHandlers& operator=(const BenchHandlers&) = delete;

private:
    static gboolean on_echo_message(WebKitUserContentManager*, JSCValue* message,
                                    WebKitScriptMessageReply* reply, gpointer self);
    static gboolean on_control_message(WebKitUserContentManager*, JSCValue* message,
                                       WebKitScriptMessageReply* reply, gpointer self);

    webshell::gtk::GObjectPtr<WebKitUserContentManager> m_manager;
    ControlHandler m_on_control;
};
