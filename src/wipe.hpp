// Wiping memory that held secrets.
#pragma once

#include <cstddef>

namespace korvane_sig {

/** Overwrites memory with zeros through volatile stores, which the compiler may not drop. */
inline void secure_wipe(void* data, std::size_t size) {
  auto* p = static_cast<volatile unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) p[i] = 0;
}

}  // namespace korvane_sig
