// The per-thread secure random generator for blinding scalars.
#pragma once

#include <cstdint>
#include <span>

namespace korvane_sig {

/**
 * Fills `out` with random nonzero 64-bit values from the calling thread's generator, drawing
 * again for every zero. The generator is the operating system's secure source (getrandom),
 * read ahead in a per-thread buffer that is wiped as it is used.
 */
void random_nonzero_u64(std::span<std::uint64_t> out);

}  // namespace korvane_sig
