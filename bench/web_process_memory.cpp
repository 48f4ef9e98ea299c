/*
 * Sums the resident size of WebKit web content processes that descend from this process. It first
 * reads the parent and name of every numeric /proc entry into a map. It then walks each
 * candidate's parent chain up to this process, and adds the VmRSS of each match. Processes that
 * vanish between the steps are skipped, since their files no longer read.
 */
#include "web_process_memory.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

struct ProcessEntry {
    long parent = 0;
    std::string name;
};

// The parent and the name of a process from /proc/<pid>/stat; the name sits in parentheses and may hold
// spaces, so the fields after it are read from the last ")".
std::optional<ProcessEntry> read_entry(const std::filesystem::path& stat_path) {
    std::ifstream file(stat_path);
    std::string line;
    if (!std::getline(file, line)) {
        return std::nullopt;
    }
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) {
        return std::nullopt;
    }
    std::istringstream rest(line.substr(close + 1));
    // The state letter follows the name and is read only to reach the parent field after it.
    char state = 0;
    ProcessEntry entry;
    if (!(rest >> state >> entry.parent)) {
        return std::nullopt;
    }
    entry.name = line.substr(open + 1, close - open - 1);
    return entry;
}

std::optional<long> resident_kib(long pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(file, line)) {
        if (line.starts_with("VmRSS:")) {
            // stol skips the leading spaces and stops at " kB", so "VmRSS:   1234 kB" gives 1234.
            return std::stol(line.substr(6));
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<long> web_process_resident_kib() {
    std::map<long, ProcessEntry> processes;
    std::error_code error;
    // With the error_code overload, a /proc that cannot be opened yields no entries instead of
    // throwing, and the result is none.
    for (const auto& directory : std::filesystem::directory_iterator("/proc", error)) {
        const auto name = directory.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        if (auto entry = read_entry(directory.path() / "stat")) {
            processes.emplace(std::stol(name), std::move(*entry));
        }
    }
    const long self = ::getpid();
    const auto below_self = [&](long pid) {
        // The walk starts at the process's parent and climbs at most 16 levels. It stops at pid 1
        // or at a parent not in the map, so a process is counted only when this process is one of
        // its ancestors.
        for (int depth = 0; depth < 16 && pid > 1; ++depth) {
            const auto found = processes.find(pid);
            if (found == processes.end()) {
                return false;
            }
            pid = found->second.parent;
            if (pid == self) {
                return true;
            }
        }
        return false;
    };
    std::optional<long> total;
    for (const auto& [pid, entry] : processes) {
        // The kernel keeps the first 15 bytes of a process's name.
        if (entry.name.starts_with("WebKitWebProces") && below_self(pid)) {
            if (const auto kib = resident_kib(pid)) {
                // total stays empty until some process's size is read, so none means that no web
                // process was counted, not a sum of zero.
                total = total.value_or(0) + *kib;
            }
        }
    }
    return total;
}
