#pragma once

#include <optional>

// This process's resident memory as the kernel counts it (/proc/self/status), in KiB.
struct ResidentMemory {
    long current_kib = 0;
    // The highest resident size since the process started or since the last reset_peak_memory().
    long peak_kib = 0;
};

std::optional<ResidentMemory> read_resident_memory();

// Sets the peak back to the current resident size (writes "5" to /proc/self/clear_refs); false when the
// kernel refuses.
bool reset_peak_memory();
