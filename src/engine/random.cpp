#include "random.hpp"

#include <algorithm>  // IWYU pragma: keep (std::min; iwyu looks for it elsewhere)
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/random.h>
#include <unistd.h>

#include "wipe.hpp"

namespace korvane_sig {

namespace {

class ThreadGenerator {
 public:
  // A forked child must not replay what its parent had read ahead.
  void forget_if_forked() {
    const pid_t pid = getpid();
    if (pid != pid_) {
      wipe_buffer();
      pid_ = pid;
    }
  }

  std::uint64_t next_u64() {
    if (used_ == buffer_.size()) refill();
    std::uint64_t value;
    std::memcpy(&value, buffer_.data() + used_, sizeof value);
    secure_wipe(buffer_.data() + used_, sizeof value);
    used_ += sizeof value;
    return value;
  }

  ~ThreadGenerator() { wipe_buffer(); }

 private:
  void wipe_buffer() {
    secure_wipe(buffer_.data(), buffer_.size());
    used_ = buffer_.size();
  }

  void refill() {
    std::size_t filled = 0;
    while (filled < buffer_.size()) {
#if defined(__linux__)
      const ssize_t got = getrandom(buffer_.data() + filled, buffer_.size() - filled, 0);
#else
      // getentropy gives at most 256 bytes a call.
      const std::size_t want = std::min<std::size_t>(256, buffer_.size() - filled);
      const ssize_t got =
          getentropy(buffer_.data() + filled, want) == 0 ? static_cast<ssize_t>(want) : -1;
#endif
      if (got < 0) {
        if (errno == EINTR) continue;
        // No secure randomness: blinding with anything else would be unsound.
        std::abort();
      }
      filled += static_cast<std::size_t>(got);
    }
    used_ = 0;
  }

  std::array<unsigned char, 512> buffer_{};
  std::size_t used_ = buffer_.size();
  pid_t pid_ = 0;
};

thread_local ThreadGenerator tls_generator;

}  // namespace

void random_nonzero_u64(std::span<std::uint64_t> out) {
  tls_generator.forget_if_forked();
  for (std::uint64_t& value : out) {
    do {
      value = tls_generator.next_u64();
    } while (value == 0);
  }
}

}  // namespace korvane_sig
