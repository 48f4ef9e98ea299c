/*
 * Sums getrusage's user and system times for the whole process, in microseconds.
 */
#include "process_cpu.h"

#include <sys/resource.h>

long long process_cpu_us() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto micros = [](const timeval& time) { return time.tv_sec * 1'000'000LL + time.tv_usec; };
    return micros(usage.ru_utime) + micros(usage.ru_stime);
}
