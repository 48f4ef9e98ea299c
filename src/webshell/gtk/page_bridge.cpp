#include "webshell/gtk/page_bridge.h"

#include "webshell/core/bridge_script.h"
#include "webshell/core/command_grants.h"

#include <memory>
#include <optional>

namespace webshell::gtk {
namespace {

struct ReplyUnref {
    void operator()(WebKitScriptMessageReply* reply) const { webkit_script_message_reply_unref(reply); }
};
using ReplyPtr = std::unique_ptr<WebKitScriptMessageReply, ReplyUnref>;

// The page's reply channel with the script context its answer is made in. WebKit's objects are released
// only on the main thread, where every answer is given.
struct PendingReply {
    ReplyPtr reply;
    GObjectPtr<JSCContext> context;
};

void give(const PendingReply& pending, const BridgeReply& answer) {
    JSCContext* context = pending.context.get();
    auto value = adopt(jsc_value_new_object(context, nullptr, nullptr));
    auto ok = adopt(jsc_value_new_boolean(context, answer.ok));
    // The bytes stay the answer's own until the script value has copied them.
    GBytesPtr bytes(g_bytes_new_static(answer.text.data(), answer.text.size()));
    auto text = adopt(jsc_value_new_string_from_bytes(context, bytes.get()));
    jsc_value_object_set_property(value.get(), "ok", ok.get());
    jsc_value_object_set_property(value.get(), "value", text.get());
    webkit_script_message_reply_return_value(pending.reply.get(), value.get());
}

struct QueuedReply {
    std::unique_ptr<PendingReply> pending;
    BridgeReply answer;
};

gboolean give_queued(gpointer data) {
    const auto& queued = *static_cast<QueuedReply*>(data);
    give(*queued.pending, queued.answer);
    return G_SOURCE_REMOVE;
}

void free_queued(gpointer data) {
    std::unique_ptr<QueuedReply>(static_cast<QueuedReply*>(data));
}

// Answers on the main thread: at once when already there, else through an idle source of the default main
// context. That context outlives the application, so an answer that comes after the application has gone
// is never run and never freed on another thread; the process is ending then.
void answer_on_main(std::unique_ptr<PendingReply> pending, InvokeResult result) {
    auto answer = bridge_reply(std::move(result));
    if (g_main_context_is_owner(g_main_context_default())) {
        give(*pending, answer);
        return;
    }
    auto queued = std::make_unique<QueuedReply>(QueuedReply{std::move(pending), std::move(answer)});
    g_idle_add_full(G_PRIORITY_DEFAULT, give_queued, queued.release(), free_queued);
}

InvokeReply reply_channel(WebKitScriptMessageReply* reply, JSCValue* message) {
    auto pending = std::make_unique<PendingReply>(PendingReply{
        ReplyPtr(webkit_script_message_reply_ref(reply)), retain(jsc_value_get_context(message))});
    // The channel is moved into the answer, so no reference to WebKit's objects is left behind in the
    // sink, which may be destroyed on a worker thread.
    auto shared = std::make_shared<std::unique_ptr<PendingReply>>(std::move(pending));
    return InvokeReply([shared](InvokeResult result) {
        if (*shared) {
            answer_on_main(std::move(*shared), std::move(result));
        }
    });
}

GObjectPtr<JSCValue> member(JSCValue* object, const char* name) {
    return adopt(jsc_value_object_get_property(object, name));
}

// A string member as bytes (a command name or arguments may hold any character, NUL included).
GBytesPtr string_member(JSCValue* object, const char* name) {
    auto value = member(object, name);
    if (!value || !jsc_value_is_string(value.get())) {
        return nullptr;
    }
    return GBytesPtr(jsc_value_to_string_as_bytes(value.get()));
}

std::optional<double> number_member(JSCValue* object, const char* name) {
    auto value = member(object, name);
    if (!value || !jsc_value_is_number(value.get())) {
        return std::nullopt;
    }
    return jsc_value_to_double(value.get());
}

std::optional<std::string_view> view_of(const GBytesPtr& bytes) {
    if (!bytes) {
        return std::nullopt;
    }
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    return std::string_view(data ? data : "", size);
}

// Stores one piece of a call's large string. Its text is copied out of the script engine once, appended
// and freed at once, so that no more than a piece is held twice.
std::expected<void, std::string> take_piece(JSCValue* value, std::optional<std::string_view> given_secret,
                                            PieceStore& pieces, std::string_view secret) {
    PieceMessage piece;
    const auto token = string_member(value, "token");
    const auto text = string_member(value, "text");
    const auto final = member(value, "final");
    piece.secret = given_secret;
    piece.token = view_of(token);
    piece.index = number_member(value, "piece");
    piece.text = view_of(text);
    piece.final = final && jsc_value_is_boolean(final.get()) && jsc_value_to_boolean(final.get());
    piece.length = number_member(value, "length");
    return accept_piece(pieces, piece, secret);
}

} // namespace

PageBridge::PageBridge(WebKitWebView* view, CallHandler on_call)
    : m_view(retain(view)), m_manager(retain(webkit_web_view_get_user_content_manager(view))),
      m_secret(make_bridge_secret()), m_on_call(std::move(on_call)) {
    g_signal_connect(m_view.get(), "load-changed", G_CALLBACK(on_load_changed), this);
    const std::string handler(bridge_handler_name);
    // Connected before the handler is registered, so that no message can come before someone listens.
    const std::string signal = "script-message-with-reply-received::" + handler;
    g_signal_connect(m_manager.get(), signal.c_str(), G_CALLBACK(on_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(m_manager.get(), handler.c_str(),
                                                                           nullptr);
    // The handler is visible to every frame, the script runs only in the top one: only it has the secret.
    const std::string source = bridge_script(m_secret);
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(m_manager.get(), script);
    webkit_user_script_unref(script);
}

PageBridge::~PageBridge() {
    g_signal_handlers_disconnect_by_data(m_manager.get(), this);
    g_signal_handlers_disconnect_by_data(m_view.get(), this);
}

bool PageBridge::sent_by_shown_document(std::optional<std::string_view> sender_page) {
    const gchar* shown = webkit_web_view_get_uri(m_view.get());
    return shown && m_sender_origin.same_origin(sender_page, shown);
}

void PageBridge::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    // The page that sent the pieces is gone; its calls can never arrive.
    if (event == WEBKIT_LOAD_COMMITTED) {
        static_cast<PageBridge*>(self)->m_pieces.clear();
    }
}

gboolean PageBridge::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                gpointer self) {
    auto& bridge = *static_cast<PageBridge*>(self);
    auto channel = reply_channel(reply, value);
    try {
        BridgeEnvelope envelope;
        PiecedArguments pieced;
        GBytesPtr secret;
        GBytesPtr command;
        GBytesPtr json;
        GBytesPtr bytes;
        GBytesPtr token;
        GBytesPtr page;
        bool has_pieces = false;
        if (jsc_value_is_object(value)) {
            secret = string_member(value, "secret");
            command = string_member(value, "command");
            if (!command) {
                if (auto piece = member(value, "piece"); piece && jsc_value_is_number(piece.get())) {
                    auto stored = take_piece(value, view_of(secret), bridge.m_pieces, bridge.m_secret);
                    if (stored) {
                        channel.resolve(nullptr);
                    } else {
                        channel.reject(std::move(stored.error()));
                    }
                    return TRUE;
                }
            }
            json = string_member(value, "json");
            bytes = string_member(value, "bytes");
            // Read only when neither of the usual forms is there, so that an ordinary call pays nothing.
            if (!json && !bytes) {
                json = string_member(value, "skeleton");
                has_pieces = static_cast<bool>(json);
                if (has_pieces) {
                    token = string_member(value, "token");
                    pieced.token = view_of(token);
                    pieced.strings = number_member(value, "strings");
                }
            }
            page = string_member(value, "page");
            envelope.secret = view_of(secret);
            envelope.command = view_of(command);
            envelope.json = view_of(json);
            envelope.bytes = view_of(bytes);
        }
        auto call = has_pieces ? open_pieced_envelope(envelope, pieced, bridge.m_pieces, bridge.m_secret)
                               : open_envelope(envelope, bridge.m_secret);
        if (!call) {
            channel.reject(std::move(call.error()));
        } else if (!bridge.sent_by_shown_document(view_of(page))) {
            channel.reject(command_refusal(call->command));
        } else if (bridge.m_on_call) {
            bridge.m_on_call(std::move(*call), std::move(channel));
        }
    } catch (const std::exception& error) {
        channel.reject(error.what());
    } catch (...) {
        channel.reject("the call failed");
    }
    // Answered here or later; an unanswered channel rejects the call when it is dropped.
    return TRUE;
}

} // namespace webshell::gtk
