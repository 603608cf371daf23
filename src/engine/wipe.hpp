// Wiping memory that held secrets.
#pragma once

#include <cstddef>

namespace korvane_sig {

/** Overwrites memory with zeros through volatile stores, which the compiler may not drop. */
inline void secure_wipe(void* data, std::size_t size) {
  auto* p = static_cast<volatile unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) p[i] = 0;
}

/** Wipes a container's bytes when it goes out of scope, on every path out of it. */
template <class Container>
class WipeOnExit {
 public:
  explicit WipeOnExit(Container& container) : container_(container) {}
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;
  ~WipeOnExit() { secure_wipe(container_.data(), container_.size() * sizeof(*container_.data())); }

 private:
  Container& container_;
};

}  // namespace korvane_sig
