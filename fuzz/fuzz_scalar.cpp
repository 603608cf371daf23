// decode_scalar on arbitrary bytes: exactly the 32-byte big-endian values 1 <= s < r decode,
// and those encode back to the same bytes.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "check.hpp"
#include "encoding.hpp"

namespace {

// The order r of G1 and G2, big-endian; kept here so the check does not rely on blst's answer.
constexpr std::array<std::uint8_t, 32> kGroupOrder = {
    0x73, 0xed, 0xa7, 0x53, 0x29, 0x9d, 0x7d, 0x48, 0x33, 0x39, 0xd8, 0x08, 0x09, 0xa1, 0xd8, 0x05,
    0x53, 0xbd, 0xa4, 0x02, 0xff, 0xfe, 0x5b, 0xfe, 0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x01};

bool in_range(const std::uint8_t* be) {
  const bool zero = std::all_of(be, be + 32, [](std::uint8_t b) { return b == 0; });
  const bool below_order =
      std::lexicographical_compare(be, be + 32, kGroupOrder.begin(), kGroupOrder.end());
  return !zero && below_order;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  korvane_sig::SecretScalar scalar;
  const BLST_ERROR result = korvane_sig::decode_scalar(&scalar, korvane_sig::Bytes(data, size));
  FUZZ_REQUIRE(result == BLST_SUCCESS || result == BLST_BAD_ENCODING);

  if (size != korvane_sig::kSecretKeyLength) {
    FUZZ_REQUIRE(result == BLST_BAD_ENCODING);
    return 0;
  }
  FUZZ_REQUIRE((result == BLST_SUCCESS) == in_range(data));
  if (result != BLST_SUCCESS) return 0;

  std::array<std::uint8_t, korvane_sig::kSecretKeyLength> encoded{};
  korvane_sig::encode_scalar(encoded, scalar);
  FUZZ_REQUIRE(std::equal(encoded.begin(), encoded.end(), data));
  return 0;
}
