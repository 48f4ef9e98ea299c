#pragma once

#include <functional>
#include <glib-object.h>

// Calls back each time a page's message reaches the command bridge's handler of any web view, just
// before the bridge reads it: what the process holds then is what WebKit needed to receive the message.
// It hooks the signal's emission rather than connecting a handler, since the bridge's own handler ends
// the emission.
class BridgeArrival {
public:
    explicit BridgeArrival(std::function<void()> on_arrival);
    ~BridgeArrival();
    BridgeArrival(const BridgeArrival&) = delete;
    BridgeArrival& operator=(const BridgeArrival&) = delete;

    bool hooked() const { return m_hook != 0; }

private:
    static gboolean on_emission(GSignalInvocationHint*, guint, const GValue*, gpointer self);

    std::function<void()> m_on_arrival;
    // Keeps the class, and with it the signal, alive while the hook is in place.
    gpointer m_class = nullptr;
    guint m_signal = 0;
    gulong m_hook = 0;
};
