// hex_decode on arbitrary bytes: a success re-encodes to the lowercase input, and a failure
// names the right reason and the first byte that is not a digit. hex_decode_secret agrees with it.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.hpp"
#include "hex.hpp"

namespace {

bool is_hex_digit(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Parses a decimal index with no sign and no leading zeros; false for anything else.
bool parse_index(std::string_view digits, std::size_t* out) {
  if (digits.empty() || digits.size() > 19) return false;
  if (digits.size() > 1 && digits[0] == '0') return false;
  std::size_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  *out = value;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const korvane_sig::HexDecoded decoded = korvane_sig::hex_decode(text);

  // The decoder for secrets gives what the plain one gives once the prefixes are removed, both
  // for a secret as long as the digits left (its constant-time form, taken whenever their count
  // is even) and for a secret key's 32 bytes.
  const korvane_sig::HexDecoded plain =
      korvane_sig::hex_decode(korvane_sig::strip_hex_prefix(text));
  for (const std::size_t length :
       {korvane_sig::strip_hex_prefix(text).size() / 2, std::size_t{32}}) {
    const korvane_sig::HexDecoded secret = korvane_sig::hex_decode_secret(text, length);
    FUZZ_REQUIRE(secret.bytes == plain.bytes && secret.failure == plain.failure);
  }

  if (decoded.ok()) {
    FUZZ_REQUIRE(size % 2 == 0);
    FUZZ_REQUIRE(decoded.bytes.size() == size / 2);
    std::string encoded(size, '\0');
    korvane_sig::hex_encode(encoded.data(), decoded.bytes);
    for (std::size_t i = 0; i < size; ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      FUZZ_REQUIRE(is_hex_digit(c));
      FUZZ_REQUIRE(encoded[i] == static_cast<char>(std::tolower(c)));
    }
    return 0;
  }

  // Nothing decoded may be left behind for the caller to use.
  FUZZ_REQUIRE(decoded.bytes.empty());
  const std::string_view failure = decoded.failure;

  // Length is checked before any character.
  if (size % 2 != 0) {
    FUZZ_REQUIRE(failure == "Odd number of digits");
    return 0;
  }

  constexpr std::string_view kPrefix = "Invalid character ";
  constexpr std::string_view kAt = " at position ";
  FUZZ_REQUIRE(failure.starts_with(kPrefix));
  const std::size_t at = failure.rfind(kAt);
  FUZZ_REQUIRE(at != std::string_view::npos && at > kPrefix.size());

  std::size_t index = 0;
  FUZZ_REQUIRE(parse_index(failure.substr(at + kAt.size()), &index));
  FUZZ_REQUIRE(index < size);

  // The position is that of the first byte that is not a digit.
  FUZZ_REQUIRE(!is_hex_digit(static_cast<unsigned char>(text[index])));
  for (std::size_t i = 0; i < index; ++i) {
    FUZZ_REQUIRE(is_hex_digit(static_cast<unsigned char>(text[i])));
  }

  // The character is quoted as a literal: '...' with something inside.
  const std::string_view literal = failure.substr(kPrefix.size(), at - kPrefix.size());
  FUZZ_REQUIRE(literal.size() >= 3 && literal.front() == '\'' && literal.back() == '\'');
  return 0;
}
