#include "hex.hpp"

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

void hex_encode(char* out, std::span<const std::uint8_t> bytes) {
  for (std::uint8_t b : bytes) {
    *out++ = kDigits[b >> 4];
    *out++ = kDigits[b & 0x0F];
  }
}

}  // namespace korvane_sig
