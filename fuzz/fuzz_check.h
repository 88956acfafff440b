#pragma once

#include <cstdio>
#include <cstdlib>

// A property the code under fuzzing must keep whatever its input; a broken one is a finding, so
// it aborts for libFuzzer to keep the input.
#define FUZZ_CHECK(condition)                                                                     \
    do {                                                                                          \
        if (!(condition)) {                                                                       \
            std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                         \
        }                                                                                         \
    } while (false)
