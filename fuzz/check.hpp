// Invariant checks for the fuzz harnesses: a violation traps, so libFuzzer keeps the input.
#pragma once

#include <cstdio>

// Says which check failed before trapping; libFuzzer's report alone only has the stack.
#define FUZZ_REQUIRE(cond)                                                               \
  do {                                                                                   \
    if (!(cond)) {                                                                       \
      std::fprintf(stderr, "invariant failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
      __builtin_trap();                                                                  \
    }                                                                                    \
  } while (0)
