#include "random.hpp"

#include <algorithm>  // IWYU pragma: keep (std::min; iwyu looks for it elsewhere)
#include <cerrno>
#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
// After windows.h, which defines the types it uses.
#include <bcrypt.h>
#else
#include <sys/random.h>
#include <unistd.h>
#endif

#include "wipe.hpp"

namespace korvane_sig {

namespace {

// Fills `out` from the operating system's secure source. Nothing is read ahead and nothing is
// kept: the bytes go straight into the caller's buffer, so there is no per-thread state to wipe
// when a thread ends or to forget in a forked child (and no thread_local object, whose destructor
// would need the C++ runtime's thread-exit hooks).
void fill_secure(unsigned char* out, std::size_t size) {
#if defined(_WIN32)
  // The system's preferred generator; it takes at most ULONG bytes a call.
  while (size > 0) {
    const ULONG want = static_cast<ULONG>(std::min<std::size_t>(size, 1U << 20));
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, out, want, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      // No secure randomness: blinding or keys made with anything else would be unsound.
      std::abort();
    }
    out += want;
    size -= want;
  }
#else
  std::size_t filled = 0;
  while (filled < size) {
#if defined(__linux__)
    const ssize_t got = getrandom(out + filled, size - filled, 0);
#else
    // getentropy gives at most 256 bytes a call.
    const std::size_t want = std::min<std::size_t>(256, size - filled);
    const ssize_t got = getentropy(out + filled, want) == 0 ? static_cast<ssize_t>(want) : -1;
#endif
    if (got < 0) {
      if (errno == EINTR) continue;
      // No secure randomness: blinding or keys made with anything else would be unsound.
      std::abort();
    }
    filled += static_cast<std::size_t>(got);
  }
#endif
}

}  // namespace

void random_bytes(std::span<std::uint8_t> out) { fill_secure(out.data(), out.size()); }

void random_nonzero_u64(std::span<std::uint64_t> out) {
  fill_secure(reinterpret_cast<unsigned char*>(out.data()), out.size_bytes());
  for (std::uint64_t& value : out) {
    while (value == 0) {
      std::uint64_t draw = 0;
      fill_secure(reinterpret_cast<unsigned char*>(&draw), sizeof draw);
      value = draw;
      secure_wipe(&draw, sizeof draw);
    }
  }
}

}  // namespace korvane_sig
