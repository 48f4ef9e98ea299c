/*
 * Registers two script message handlers with reply on a web view's content manager and answers
 * each message from the page. The constructor connects a detailed signal per handler name to a
 * static callback, with this object as user data, before registering the name, and the destructor
 * disconnects everything carrying that data. Echo sends back the message's "json" member
 * unchanged. Control passes the "kind" and "text" members to the stored handler and wraps its
 * answer in the same {ok, value} shape.
 */
#include "bench_handlers.h"

#include <exception>

namespace {

using webshell::gtk::adopt;
using webshell::gtk::GCharPtr;
using webshell::gtk::GObjectPtr;

constexpr const char* echo_name = "benchEcho";
constexpr const char* control_name = "benchControl";

// Builds the answer object in the message's own script context so that WebKit can hand it to that
// page.
void reply_with(WebKitScriptMessageReply* reply, JSCValue* message, bool ok, JSCValue* value) {
    JSCContext* context = jsc_value_get_context(message);
    auto answer = adopt(jsc_value_new_object(context, nullptr, nullptr));
    auto flag = adopt(jsc_value_new_boolean(context, ok));
    jsc_value_object_set_property(answer.get(), "ok", flag.get());
    jsc_value_object_set_property(answer.get(), "value", value);
    webkit_script_message_reply_return_value(reply, answer.get());
}

std::string string_member(JSCValue* message, const char* name) {
    auto value = adopt(jsc_value_object_get_property(message, name));
    // A missing or non-string member becomes an empty string, so an empty kind falls through to
    // the handler's own "unknown request" answer.
    if (!value || !jsc_value_is_string(value.get())) {
        return {};
    }
    GCharPtr text(jsc_value_to_string(value.get()));
    return text ? std::string(text.get()) : std::string();
}

void register_handler(WebKitUserContentManager* manager, const char* name, GCallback callback,
                      gpointer self) {
    // The detail after "::" limits the connection to messages for this handler name only.
    const std::string signal = std::string("script-message-with-reply-received::") + name;
    g_signal_connect(manager, signal.c_str(), callback, self);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, name, nullptr);
}

} // namespace

BenchHandlers::BenchHandlers(WebKitWebView* view, ControlHandler on_control)
    : m_manager(webshell::gtk::retain(webkit_web_view_get_user_content_manager(view))),
      m_on_control(std::move(on_control)) {
    register_handler(m_manager.get(), echo_name, G_CALLBACK(on_echo_message), this);
    register_handler(m_manager.get(), control_name, G_CALLBACK(on_control_message), this);
}

BenchHandlers::~BenchHandlers() {
    // Removes both callbacks in one call, since both were connected with this object as their
    // data.
    g_signal_handlers_disconnect_by_data(m_manager.get(), this);
}

gboolean BenchHandlers::on_echo_message(WebKitUserContentManager*, JSCValue* message,
                                        WebKitScriptMessageReply* reply, gpointer) {
    auto json = adopt(jsc_value_object_get_property(message, "json"));
    reply_with(reply, message, true, json.get());
    return TRUE;
}

gboolean BenchHandlers::on_control_message(WebKitUserContentManager*, JSCValue* message,
                                           WebKitScriptMessageReply* reply, gpointer self) {
    auto& handlers = *static_cast<BenchHandlers*>(self);
    Answer answer;
    try {
        answer = handlers.m_on_control(string_member(message, "kind"), string_member(message, "text"));
    } catch (const std::exception& error) {
        // A thrown exception still gets a reply, as {ok: false, value: its message}.
        answer = {false, error.what()};
    }
    auto text = adopt(jsc_value_new_string(jsc_value_get_context(message), answer.text.c_str()));
    reply_with(reply, message, answer.ok, text.get());
    return TRUE;
}
