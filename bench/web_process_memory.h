#pragma once

#include <optional>

// The resident memory of this process's web content processes (WebKitWebProcess, at any depth below this
// process), in KiB, summed; none when there is none or /proc cannot be read.
std::optional<long> web_process_resident_kib();
