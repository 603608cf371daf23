// The secure random source for blinding scalars and fresh keys.
#pragma once

#include <cstdint>
#include <span>

namespace korvane_sig {

/**
 * Fills `out` with random nonzero 64-bit values from the operating system's secure source
 * (getrandom), drawing again for every zero. The bytes are read straight into `out` (which the
 * caller wipes): nothing is read ahead or kept between calls, on any thread.
 */
void random_nonzero_u64(std::span<std::uint64_t> out);

/** Fills `out` with bytes from the same source, read straight into it (the caller wipes it). */
void random_bytes(std::span<std::uint8_t> out);

}  // namespace korvane_sig
