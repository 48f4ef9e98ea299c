#pragma once

#include "bench_handlers.h"
#include "bridge_arrival.h"

#include <optional>
#include <string>

namespace webshell {
class App;
}

// The host's memory around one quick_submit call, from the kernel's count of resident pages. The page asks
// for arm() just before the call and for measure() once it has answered:
//   arm      empties the question store, hands the allocator's free memory back to the system and resets
//            the peak resident size, so that every page the call touches counts;
//   measure  reads the peak, then (after handing free memory back again) what the call left in use.
// The peak is split at the moment the message reaches the command bridge's handler: what WebKit took to
// receive it, and what the bridge and the command added from there.
class SubmitMeter {
public:
    SubmitMeter();

    BenchHandlers::Answer arm(webshell::App& app);
    // `expected_pictures`: how many pictures the question must have kept, as the page sent it.
    BenchHandlers::Answer measure(webshell::App& app, const std::string& expected_pictures);

private:
    void on_arrival();

    BridgeArrival m_arrival;
    bool m_armed = false;
    long m_baseline_kib = 0;
    std::optional<long> m_arrival_kib;
};
