// Hexadecimal text: decoding with exact failure reasons, and lowercase encoding.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvane_sig {

struct HexDecoded {
  std::vector<std::uint8_t> bytes;
  std::string failure;  // the reason when the text is not hexadecimal, otherwise empty

  bool ok() const { return failure.empty(); }
};

/**
 * Decodes pairs of digits (either case), high digit first. Fails with "Odd number of digits"
 * before looking at any character, or with "Invalid character {c} at position {index}" for the
 * first byte that is not a digit, {c} written as a character literal.
 */
HexDecoded hex_decode(std::string_view text);

/** Writes two lowercase digits per byte into `out` (2 * bytes.size() chars), high digit first. */
void hex_encode(char* out, std::span<const std::uint8_t> bytes);

}  // namespace korvane_sig
