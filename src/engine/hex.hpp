// Hexadecimal text: decoding with exact failure reasons (and without branching on the digits of
// a secret), and lowercase encoding.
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

/** Removes every leading "0x" (case-sensitive: "0X" stays). */
constexpr std::string_view strip_hex_prefix(std::string_view text) {
  while (text.starts_with("0x")) text.remove_prefix(2);
  return text;
}

/**
 * hex_decode(strip_hex_prefix(text)), same bytes and same failures, for text that may spell a
 * secret of `length` bytes. Text of the form such a secret takes ("0x" prefixes, then 2 * length
 * digits) is read without a branch or a memory index that depends on its characters: each one is
 * decoded by arithmetic and the validity of all of them gathered into one flag. Only text that
 * turns out not to be of that form goes through the plain decoder (for the failure, or for bytes
 * of another length), so its branches never run on a well-formed secret.
 */
HexDecoded hex_decode_secret(std::string_view text, std::size_t length);

/**
 * Writes two lowercase digits per byte into `out` (2 * bytes.size() chars), high digit first,
 * without a branch or a memory index that depends on the bytes.
 */
void hex_encode(char* out, std::span<const std::uint8_t> bytes);

}  // namespace korvane_sig
