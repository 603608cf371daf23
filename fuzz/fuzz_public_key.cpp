// decode_p1 on arbitrary bytes: only well-formed lengths and flags decode, a decoded key is on
// the curve, validates consistently, and both of its encodings decode back to it. blst rejects
// every non-canonical encoding, so re-encoding in the input's form gives the input back.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "check.hpp"
#include "encoding.hpp"

namespace {

using korvane_sig::Bytes;
using korvane_sig::kPublicKeyLengthCompressed;
using korvane_sig::kPublicKeyLengthUncompressed;

using Buffer = std::array<std::uint8_t, kPublicKeyLengthUncompressed>;

bool same(Bytes a, Bytes b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

bool decode_result_known(BLST_ERROR e) {
  return e == BLST_SUCCESS || e == BLST_BAD_ENCODING || e == BLST_POINT_NOT_ON_CURVE ||
         e == BLST_POINT_NOT_IN_GROUP;
}

// Decodes `encoding`, which this library wrote, and checks the point encodes to `compressed`
// and `uncompressed` again and validates to `validation`.
void check_decodes_back(Bytes encoding, Bytes compressed, Bytes uncompressed,
                        BLST_ERROR validation) {
  blst_p1_affine point{};
  FUZZ_REQUIRE(korvane_sig::decode_p1(&point, encoding) == BLST_SUCCESS);
  Buffer c{}, u{};
  FUZZ_REQUIRE(same(korvane_sig::encode_p1(c, point, true), compressed));
  FUZZ_REQUIRE(same(korvane_sig::encode_p1(u, point, false), uncompressed));
  FUZZ_REQUIRE(korvane_sig::validate_p1(point) == validation);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Bytes input(data, size);
  blst_p1_affine point{};
  const BLST_ERROR decoded = korvane_sig::decode_p1(&point, input);
  FUZZ_REQUIRE(decode_result_known(decoded));

  const bool compressed_form = size == kPublicKeyLengthCompressed && (data[0] & 0x80) != 0;
  const bool uncompressed_form = size == kPublicKeyLengthUncompressed && (data[0] & 0x80) == 0;
  if (!compressed_form && !uncompressed_form) {
    FUZZ_REQUIRE(decoded == BLST_BAD_ENCODING);
    return 0;
  }
  if (decoded != BLST_SUCCESS) return 0;

  FUZZ_REQUIRE(blst_p1_affine_on_curve(&point));
  const bool infinity = blst_p1_affine_is_inf(&point);
  const BLST_ERROR validation = korvane_sig::validate_p1(point);
  FUZZ_REQUIRE(validation == BLST_SUCCESS || validation == BLST_PK_IS_INFINITY ||
               validation == BLST_POINT_NOT_IN_GROUP);
  FUZZ_REQUIRE((validation == BLST_PK_IS_INFINITY) == infinity);

  Buffer c{}, u{};
  const Bytes compressed = korvane_sig::encode_p1(c, point, true);
  const Bytes uncompressed = korvane_sig::encode_p1(u, point, false);
  FUZZ_REQUIRE(compressed.size() == kPublicKeyLengthCompressed);
  FUZZ_REQUIRE(uncompressed.size() == kPublicKeyLengthUncompressed);
  FUZZ_REQUIRE(same(compressed_form ? compressed : uncompressed, input));

  check_decodes_back(compressed, compressed, uncompressed, validation);
  check_decodes_back(uncompressed, compressed, uncompressed, validation);
  return 0;
}
