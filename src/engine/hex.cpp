#include "hex.hpp"

#include "declassify.hpp"
#include "wipe.hpp"

namespace korvane_sig {

namespace {

constexpr char kDigits[] = "0123456789abcdef";

int digit_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_utf8(std::string& out, unsigned code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else {  // every byte read as Latin-1 is below U+0100: two UTF-8 bytes
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

// The byte as the character with that code point, quoted as a character literal. Control
// characters, DEL, the C1 controls, no-break space and soft hyphen are not printable and are
// written as \u{..}.
std::string char_literal(unsigned char c) {
  std::string out = "'";
  switch (c) {
    case '\0':
      out += "\\0";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\'':
      out += "\\'";
      break;
    default:
      if (c < 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0xAD) {
        out += "\\u{";
        if (c >= 0x10) out += kDigits[c >> 4];
        out += kDigits[c & 0x0F];
        out += '}';
      } else {
        append_utf8(out, c);
      }
  }
  out += '\'';
  return out;
}

// Branch-free forms of the checks above, for the digits of a secret. They work on 32-bit
// unsigned values of bytes, where a difference below zero wraps around and sets the top bit.

// 1 when lo <= c <= hi, otherwise 0.
std::uint32_t in_range(std::uint32_t c, std::uint32_t lo, std::uint32_t hi) {
  return (((c - lo) | (hi - c)) >> 31) ^ 1;
}

// 1 when c == k, otherwise 0.
std::uint32_t equal_byte(std::uint32_t c, std::uint32_t k) { return (((c ^ k) - 1) >> 8) & 1; }

// The value of the digit c, and in *valid 1 when c is a digit (0 otherwise, with a value of 0).
// Setting bit 5 maps 'A'..'F' onto 'a'..'f' and nothing else onto them.
std::uint32_t digit_value_secret(std::uint32_t c, std::uint32_t* valid) {
  const std::uint32_t is_decimal = in_range(c, '0', '9');
  const std::uint32_t is_letter = in_range(c | 0x20, 'a', 'f');
  *valid = is_decimal | is_letter;
  return ((0 - is_decimal) & (c - '0')) | ((0 - is_letter) & ((c | 0x20) - 'a' + 10));
}

// Decodes text of the form a secret of out.size() bytes takes, every character read whatever the
// earlier ones were; returns 1 when the text has that form, otherwise 0 (`out` then holds
// garbage that the caller wipes).
std::uint32_t decode_secret_form(std::span<std::uint8_t> out, std::string_view text) {
  const std::size_t prefix = text.size() - 2 * out.size();  // the caller checked it is even
  std::uint32_t valid = 1;
  for (std::size_t i = 0; i < prefix; i += 2) {
    valid &= equal_byte(static_cast<unsigned char>(text[i]), '0');
    valid &= equal_byte(static_cast<unsigned char>(text[i + 1]), 'x');
  }
  for (std::size_t i = 0; i < out.size(); ++i) {
    std::uint32_t high_valid = 0;
    std::uint32_t low_valid = 0;
    const std::uint32_t high =
        digit_value_secret(static_cast<unsigned char>(text[prefix + 2 * i]), &high_valid);
    const std::uint32_t low =
        digit_value_secret(static_cast<unsigned char>(text[prefix + 2 * i + 1]), &low_valid);
    valid &= high_valid & low_valid;
    out[i] = static_cast<std::uint8_t>((high << 4) | low);
  }
  return valid;
}

}  // namespace

HexDecoded hex_decode(std::string_view text) {
  HexDecoded result;
  if (text.size() % 2 != 0) {
    result.failure = "Odd number of digits";
    return result;
  }
  result.bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const auto high_char = static_cast<unsigned char>(text[i]);
    const auto low_char = static_cast<unsigned char>(text[i + 1]);
    const int high = digit_value(high_char);
    const int low = digit_value(low_char);
    if (high < 0 || low < 0) {
      const std::size_t index = high < 0 ? i : i + 1;
      secure_wipe(result.bytes.data(), result.bytes.size());  // the text may spell a secret
      result.bytes.clear();
      result.failure = "Invalid character " + char_literal(high < 0 ? high_char : low_char) +
                       " at position " + std::to_string(index);
      return result;
    }
    result.bytes.push_back(static_cast<std::uint8_t>((high << 4) | low));
  }
  return result;
}

HexDecoded hex_decode_secret(std::string_view text, std::size_t length) {
  // The length of the text is public; only its characters are secret.
  if (text.size() >= 2 * length && text.size() % 2 == 0) {
    HexDecoded result;
    result.bytes.resize(length);
    std::uint32_t well_formed = decode_secret_form(result.bytes, text);
    // Public: whether the text spells a secret of this length is what the caller is told, as
    // success or as the failure below.
    declassify(&well_formed, sizeof well_formed);
    if (well_formed != 0) return result;
    secure_wipe(result.bytes.data(), result.bytes.size());
  }
  // Not of that form: the failure, or bytes of another length, which the caller refuses. A
  // well-formed secret never gets here.
  return hex_decode(strip_hex_prefix(text));
}

void hex_encode(char* out, std::span<const std::uint8_t> bytes) {
  // By arithmetic rather than from kDigits: the bytes may be a secret key's, and an index into a
  // table by their digits would be an access the secret decides.
  auto digit = [](std::uint32_t n) {
    return static_cast<char>(n + '0' + ((0 - ((9 - n) >> 31)) & ('a' - '0' - 10)));
  };
  for (std::uint8_t b : bytes) {
    *out++ = digit(b >> 4);
    *out++ = digit(b & 0x0Fu);
  }
}

}  // namespace korvane_sig
