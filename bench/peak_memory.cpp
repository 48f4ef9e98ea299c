/*
 * Reads this process's current and peak resident sizes from the kernel's status text, and resets
 * the peak through clear_refs. A read made after a reset reports the peak reached since that
 * reset.
 */
#include "peak_memory.h"

#include <fstream>
#include <sstream>
#include <string>

std::optional<ResidentMemory> read_resident_memory() {
    std::ifstream status("/proc/self/status");
    ResidentMemory memory;
    bool current = false;
    bool peak = false;
    std::string line;
    while (std::getline(status, line)) {
        std::istringstream fields(line);
        std::string name;
        long kib = 0;
        // Lines whose second field is not a number, such as the name line, are skipped.
        if (!(fields >> name >> kib)) {
            continue;
        }
        if (name == "VmRSS:") {
            memory.current_kib = kib;
            current = true;
        } else if (name == "VmHWM:") {
            memory.peak_kib = kib;
            peak = true;
        }
    }
    // Both counts must appear, or no result is given at all.
    if (!current || !peak) {
        return std::nullopt;
    }
    return memory;
}

bool reset_peak_memory() {
    std::ofstream clear_refs("/proc/self/clear_refs");
    clear_refs << "5";
    clear_refs.flush();
    return static_cast<bool>(clear_refs);
}
