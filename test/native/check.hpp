// A minimal check-and-report helper for the native test programs: a failed check prints what
// failed and the program exits non-zero at the end, after every check has run.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace korvane_sig::test {

inline int failures = 0;

inline void check(bool ok, const std::string& what) {
  if (ok) return;
  ++failures;
  std::fprintf(stderr, "FAILED: %s\n", what.c_str());
}

inline int report(const char* program) {
  if (failures > 0) {
    std::fprintf(stderr, "%s: %d check(s) failed\n", program, failures);
    return EXIT_FAILURE;
  }
  std::printf("%s: all checks passed\n", program);
  return EXIT_SUCCESS;
}

}  // namespace korvane_sig::test
