// Marking values computed from secrets as public, at the few places where code branches on one.
//
// The constant-time check (test/native/constant_time_test.cpp) runs the engine under valgrind's
// memcheck with the secret bytes marked undefined, so that every branch and memory index that
// depends on them is reported. It builds the engine with KORVANE_SIG_MEMCHECK, where declassify
// marks the value defined; everywhere else declassify compiles to nothing. Each call says why
// its value is public.
#pragma once

#include <cstddef>

#ifdef KORVANE_SIG_MEMCHECK
#include <valgrind/memcheck.h>
#endif

namespace korvane_sig {

inline void declassify([[maybe_unused]] const void* data, [[maybe_unused]] std::size_t size) {
#ifdef KORVANE_SIG_MEMCHECK
  VALGRIND_MAKE_MEM_DEFINED(data, size);
#endif
}

}  // namespace korvane_sig
