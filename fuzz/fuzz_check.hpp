#pragma once
// What a fuzz target states about a parser beyond "it does not crash": a
// broken property aborts, so the fuzzer keeps the input as a crash.
#include <cstdio>
#include <cstdlib>

#define MV_FUZZ_CHECK(condition)                                                               \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (false)
