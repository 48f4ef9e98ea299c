#pragma once

// The CPU time this process has used so far, all its threads, user and system, in microseconds.
long long process_cpu_us();
