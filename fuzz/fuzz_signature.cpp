// decode_p2 on arbitrary bytes: only well-formed lengths and flags decode, a decoded signature
// is on the curve, validates consistently with and without rejecting the identity, and both of
// its encodings decode back to it. blst rejects every non-canonical encoding, so re-encoding in
// the input's form gives the input back.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "check.hpp"
#include "encoding.hpp"

namespace {

using korvane_sig::Bytes;
using korvane_sig::kSignatureLengthCompressed;
using korvane_sig::kSignatureLengthUncompressed;

using Buffer = std::array<std::uint8_t, kSignatureLengthUncompressed>;

struct Validation {
  BLST_ERROR rejecting_infinity;
  BLST_ERROR allowing_infinity;

  bool operator==(const Validation&) const = default;
};

bool same(Bytes a, Bytes b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

bool decode_result_known(BLST_ERROR e) {
  return e == BLST_SUCCESS || e == BLST_BAD_ENCODING || e == BLST_POINT_NOT_ON_CURVE ||
         e == BLST_POINT_NOT_IN_GROUP;
}

Validation validate(const blst_p2_affine& point) {
  return {korvane_sig::validate_p2(point, true), korvane_sig::validate_p2(point, false)};
}

// Decodes `encoding`, which this library wrote, and checks the point encodes to `compressed`
// and `uncompressed` again and validates as before.
void check_decodes_back(Bytes encoding, Bytes compressed, Bytes uncompressed,
                        const Validation& validation) {
  blst_p2_affine point{};
  FUZZ_REQUIRE(korvane_sig::decode_p2(&point, encoding) == BLST_SUCCESS);
  Buffer c{}, u{};
  FUZZ_REQUIRE(same(korvane_sig::encode_p2(c, point, true), compressed));
  FUZZ_REQUIRE(same(korvane_sig::encode_p2(u, point, false), uncompressed));
  FUZZ_REQUIRE(validate(point) == validation);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Bytes input(data, size);
  blst_p2_affine point{};
  const BLST_ERROR decoded = korvane_sig::decode_p2(&point, input);
  FUZZ_REQUIRE(decode_result_known(decoded));

  const bool compressed_form = size == kSignatureLengthCompressed && (data[0] & 0x80) != 0;
  const bool uncompressed_form = size == kSignatureLengthUncompressed && (data[0] & 0x80) == 0;
  if (!compressed_form && !uncompressed_form) {
    FUZZ_REQUIRE(decoded == BLST_BAD_ENCODING);
    return 0;
  }
  if (decoded != BLST_SUCCESS) return 0;

  FUZZ_REQUIRE(blst_p2_affine_on_curve(&point));
  const Validation validation = validate(point);
  if (blst_p2_affine_is_inf(&point)) {
    // The identity lies in G2: only the caller's choice can reject it.
    FUZZ_REQUIRE(validation.rejecting_infinity == BLST_PK_IS_INFINITY);
    FUZZ_REQUIRE(validation.allowing_infinity == BLST_SUCCESS);
  } else {
    FUZZ_REQUIRE(validation.rejecting_infinity == validation.allowing_infinity);
    FUZZ_REQUIRE(validation.allowing_infinity == BLST_SUCCESS ||
                 validation.allowing_infinity == BLST_POINT_NOT_IN_GROUP);
  }

  Buffer c{}, u{};
  const Bytes compressed = korvane_sig::encode_p2(c, point, true);
  const Bytes uncompressed = korvane_sig::encode_p2(u, point, false);
  FUZZ_REQUIRE(compressed.size() == kSignatureLengthCompressed);
  FUZZ_REQUIRE(uncompressed.size() == kSignatureLengthUncompressed);
  FUZZ_REQUIRE(same(compressed_form ? compressed : uncompressed, input));

  check_decodes_back(compressed, compressed, uncompressed, validation);
  check_decodes_back(uncompressed, compressed, uncompressed, validation);
  return 0;
}
