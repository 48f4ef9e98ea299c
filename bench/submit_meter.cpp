/*
 * Measures resident memory around one call in three steps. arm records a baseline after emptying
 * the question store, trimming the heap and resetting the peak. The bridge hook then records the
 * resident size when the message arrives. measure reads the peak and what stays in use, and splits
 * the rise at that arrival.
 */
#include "submit_meter.h"

#include "peak_memory.h"
#include "shared/app_state.h"
#include "webshell/core/app.h"

#include <malloc.h>

namespace {

constexpr const char* no_status = "no resident size in /proc/self/status";

} // namespace

SubmitMeter::SubmitMeter() : m_arrival([this] { on_arrival(); }) {}

void SubmitMeter::on_arrival() {
    // Only the first arrival after arm counts; arrivals while disarmed, or later ones in the same
    // run, are ignored.
    if (!m_armed || m_arrival_kib) {
        return;
    }
    if (const auto memory = read_resident_memory()) {
        m_arrival_kib = memory->current_kib;
    }
}

BenchHandlers::Answer SubmitMeter::arm(webshell::App& app) {
    if (!m_arrival.hooked()) {
        return {false, "cannot watch the command bridge's signal"};
    }
    // Dropping the pending question first keeps what earlier calls stored out of the baseline.
    app.state<kestmor::SharedAppState>().lock()->pending.reset();
    malloc_trim(0);
    if (!reset_peak_memory()) {
        return {false, "the kernel does not reset the peak resident size (/proc/self/clear_refs)"};
    }
    const auto memory = read_resident_memory();
    if (!memory) {
        return {false, no_status};
    }
    m_baseline_kib = memory->current_kib;
    m_arrival_kib.reset();
    m_armed = true;
    return {true, ""};
}

BenchHandlers::Answer SubmitMeter::measure(webshell::App& app, const std::string& expected_pictures) {
    // Disarming first means an arrival during measuring cannot set the split point.
    m_armed = false;
    const auto peak = read_resident_memory();
    malloc_trim(0);
    // The peak comes from the read before trimming; this read, taken after trimming, gives what
    // the call left in use.
    const auto left = read_resident_memory();
    if (!peak || !left) {
        return {false, no_status};
    }
    if (!m_arrival_kib) {
        return {false, "the call never reached the command bridge"};
    }
    std::size_t kept = 0;
    {
        auto state = app.state<kestmor::SharedAppState>().lock();
        kept = state->pending ? state->pending->images.size() : 0;
    }
    if (std::to_string(kept) != expected_pictures) {
        return {false, "the question kept " + std::to_string(kept) + " pictures, not " + expected_pictures};
    }
    // Example: baseline 100000, arrival 100500, peak 103000 and left 100200 give peak_increase
    // 3000, before_bridge 500, in_bridge 2500 and retained 200.
    return {true, "peak_increase_kib " + std::to_string(peak->peak_kib - m_baseline_kib) +
                      " before_bridge_kib " + std::to_string(*m_arrival_kib - m_baseline_kib) +
                      " in_bridge_kib " + std::to_string(peak->peak_kib - *m_arrival_kib) + " retained_kib " +
                      std::to_string(left->current_kib - m_baseline_kib) + " baseline_kib " +
                      std::to_string(m_baseline_kib)};
}
