#pragma once

#include <cstdio>
#include <cstdlib>

// Stops the run with the failed condition when a property of a parser does not hold: libFuzzer takes the
// abort as a finding and keeps the input that caused it.
#define FUZZ_CHECK(condition)                                                                                \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);               \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (false)
