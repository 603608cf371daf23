#include "encoding.hpp"

#include <cstring>

#include "declassify.hpp"

namespace korvane_sig {

namespace {

constexpr std::uint8_t kCompressedFlag = 0x80;

// Point decoders work on a private copy of the input: the caller's bytes may live in a
// SharedArrayBuffer that another thread changes while we read it, and the form blst decodes is
// chosen by the first byte, which must be the byte whose length was checked. The copy is as long
// as the uncompressed form, so blst never reads past it whatever that byte says.
template <std::size_t Compressed>
struct PointInput {
  std::array<std::uint8_t, 2 * Compressed> bytes{};
  bool well_formed = false;

  explicit PointInput(Bytes in) {
    if (in.size() != Compressed && in.size() != 2 * Compressed) return;
    std::memcpy(bytes.data(), in.data(), in.size());
    const bool compressed = (bytes[0] & kCompressedFlag) != 0;
    well_formed = compressed == (in.size() == Compressed);
  }
};

}  // namespace

BLST_ERROR decode_scalar(SecretScalar* out, Bytes in) {
  if (in.size() != kSecretKeyLength) return BLST_BAD_ENCODING;
  blst_scalar_from_bendian(&out->value, in.data());
  int in_range = blst_sk_check(&out->value);
  // Public: whether the key is accepted is what the caller is told.
  declassify(&in_range, sizeof in_range);
  return in_range != 0 ? BLST_SUCCESS : BLST_BAD_ENCODING;
}

void encode_scalar(std::span<std::uint8_t, kSecretKeyLength> out, const SecretScalar& in) {
  blst_bendian_from_scalar(out.data(), &in.value);
}

BLST_ERROR decode_p1(blst_p1_affine* out, Bytes in) {
  const PointInput<kPublicKeyLengthCompressed> input(in);
  if (!input.well_formed) return BLST_BAD_ENCODING;
  return blst_p1_deserialize(out, input.bytes.data());
}

BLST_ERROR validate_p1(const blst_p1_affine& point) {
  if (blst_p1_affine_is_inf(&point)) return BLST_PK_IS_INFINITY;
  if (!blst_p1_affine_in_g1(&point)) return BLST_POINT_NOT_IN_GROUP;
  return BLST_SUCCESS;
}

BLST_ERROR decode_p2(blst_p2_affine* out, Bytes in) {
  const PointInput<kSignatureLengthCompressed> input(in);
  if (!input.well_formed) return BLST_BAD_ENCODING;
  return blst_p2_deserialize(out, input.bytes.data());
}

BLST_ERROR validate_p2(const blst_p2_affine& point, bool reject_infinity) {
  if (reject_infinity && blst_p2_affine_is_inf(&point)) return BLST_PK_IS_INFINITY;
  if (!blst_p2_affine_in_g2(&point)) return BLST_POINT_NOT_IN_GROUP;
  return BLST_SUCCESS;
}

std::span<const std::uint8_t> encode_p1(std::span<std::uint8_t, kPublicKeyLengthUncompressed> out,
                                        const blst_p1_affine& point, bool compressed) {
  if (compressed) {
    blst_p1_affine_compress(out.data(), &point);
    return out.first(kPublicKeyLengthCompressed);
  }
  blst_p1_affine_serialize(out.data(), &point);
  return out;
}

std::span<const std::uint8_t> encode_p2(std::span<std::uint8_t, kSignatureLengthUncompressed> out,
                                        const blst_p2_affine& point, bool compressed) {
  if (compressed) {
    blst_p2_affine_compress(out.data(), &point);
    return out.first(kSignatureLengthCompressed);
  }
  blst_p2_affine_serialize(out.data(), &point);
  return out;
}

}  // namespace korvane_sig
