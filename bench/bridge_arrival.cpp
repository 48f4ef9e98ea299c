/*
 * Hooks the emission of the content manager's reply-message signal for the bridge handler's name,
 * so the callback runs on each emission with that detail. The class is referenced first so that
 * the signal lookup finds it. If the lookup finds nothing, no hook is added and hooked() answers
 * false.
 */
#include "bridge_arrival.h"

#include "webshell/core/bridge_script.h"

#include <string>
#include <webkit2/webkit2.h>

BridgeArrival::BridgeArrival(std::function<void()> on_arrival) : m_on_arrival(std::move(on_arrival)) {
    m_class = g_type_class_ref(WEBKIT_TYPE_USER_CONTENT_MANAGER);
    m_signal = g_signal_lookup("script-message-with-reply-received", WEBKIT_TYPE_USER_CONTENT_MANAGER);
    if (m_signal == 0) {
        return;
    }
    const std::string handler(webshell::bridge_handler_name);
    m_hook = g_signal_add_emission_hook(m_signal, g_quark_from_string(handler.c_str()), on_emission, this,
                                        nullptr);
}

BridgeArrival::~BridgeArrival() {
    if (m_hook != 0) {
        g_signal_remove_emission_hook(m_signal, m_hook);
    }
    g_type_class_unref(m_class);
}

gboolean BridgeArrival::on_emission(GSignalInvocationHint*, guint, const GValue*, gpointer self) {
    static_cast<BridgeArrival*>(self)->m_on_arrival();
    // Returning TRUE keeps the hook in place for later emissions.
    return TRUE;
}
