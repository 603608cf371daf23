// A minimal check-and-report helper for the native test programs: a failed check prints what
// failed and the program exits non-zero at the end, after every check has run.
#pragma once

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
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

/** The generator of a randomised test program: seeded from its first argument, or at random,
 * with the seed printed so that a failing run can be replayed (`program SEED`). */
inline std::mt19937_64 seeded_rng(int argc, char** argv, const char* program, std::size_t threads) {
  const std::uint64_t seed =
      argc > 1 ? std::strtoull(argv[1], nullptr, 10) : std::random_device{}();
  std::printf("%s: seed %" PRIu64 ", pool of %zu threads\n", program, seed, threads);
  return std::mt19937_64(seed);
}

}  // namespace korvane_sig::test
