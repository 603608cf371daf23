/*
 * Converts secret scalars, G1 public keys and G2 signatures between bytes and blst's types, and
 * wraps blst's hashing, signing and key derivation. Decoding a point and validating it are
 * separate steps: the decoders check form and curve only, so a caller that needs a group member
 * must pass the decoded point to the matching validate function. Results go through output
 * parameters, and no state is kept between calls.
 */
#include "encoding.hpp"

namespace korvane_sig {

namespace {

constexpr std::uint8_t kCompressedFlag = 0x80;

// The length and form must agree before blst looks at a byte: blst itself would take a short
// buffer as the compressed form and read past its end.
bool has_point_form(Bytes in, std::size_t compressed_length) {
  // Comparing sizes first also keeps an empty input from being indexed. For a key, 48 bytes
  // starting 0x80 pass, while 96 bytes starting 0x80 fail because the flag contradicts the length.
  if (in.size() == compressed_length) return (in[0] & kCompressedFlag) != 0;
  if (in.size() == 2 * compressed_length) return (in[0] & kCompressedFlag) == 0;
  return false;
}

}  // namespace

BLST_ERROR decode_scalar(SecretScalar* out, Bytes in) {
  if (in.size() != kSecretKeyLength) return BLST_BAD_ENCODING;
  blst_scalar_from_bendian(&out->value, in.data());
  // The check refuses zero and values not below the group order. The scalar is already stored by
  // then, so after a failure `out` holds the refused value and must not be used.
  return blst_sk_check(&out->value) ? BLST_SUCCESS : BLST_BAD_ENCODING;
}

void encode_scalar(std::span<std::uint8_t, kSecretKeyLength> out, const SecretScalar& in) {
  blst_bendian_from_scalar(out.data(), &in.value);
}

BLST_ERROR decode_p1(blst_p1_affine* out, Bytes in) {
  if (!has_point_form(in, kPublicKeyLengthCompressed)) return BLST_BAD_ENCODING;
  return blst_p1_deserialize(out, in.data());
}

BLST_ERROR validate_p1(const blst_p1_affine& point) {
  // Tested separately because the identity belongs to G1 and would pass the group test below.
  if (blst_p1_affine_is_inf(&point)) return BLST_PK_IS_INFINITY;
  if (!blst_p1_affine_in_g1(&point)) return BLST_POINT_NOT_IN_GROUP;
  return BLST_SUCCESS;
}

BLST_ERROR decode_p2(blst_p2_affine* out, Bytes in) {
  if (!has_point_form(in, kSignatureLengthCompressed)) return BLST_BAD_ENCODING;
  return blst_p2_deserialize(out, in.data());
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
    // The result is a view into `out`, so it lives only as long as the caller's buffer; the last
    // 48 bytes are not part of it.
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

void sign_message(blst_p2_affine* out, const SecretScalar& sk, Bytes msg) {
  blst_p2 hash;
  const auto* dst = reinterpret_cast<const std::uint8_t*>(kSignatureDst.data());
  // The null and 0 are an empty augmentation: nothing is prepended to the message before hashing.
  blst_hash_to_g2(&hash, msg.data(), msg.size(), dst, kSignatureDst.size(), nullptr, 0);
  // The null first argument skips the serialized signature, leaving just the affine point.
  blst_sign_pk2_in_g1(nullptr, out, &hash, &sk.value);
}

void public_key_of(blst_p1_affine* out, const SecretScalar& sk) {
  blst_sk_to_pk2_in_g1(nullptr, out, &sk.value);
}

void keygen(SecretScalar* out, Bytes ikm, Bytes info) {
  blst_keygen(&out->value, ikm.data(), ikm.size(), info.data(), info.size());
}

void derive_master_eip2333(SecretScalar* out, Bytes ikm) {
  blst_derive_master_eip2333(&out->value, ikm.data(), ikm.size());
}

void derive_child_eip2333(SecretScalar* out, const SecretScalar& parent, std::uint32_t index) {
  blst_derive_child_eip2333(&out->value, &parent.value, index);
}

}  // namespace korvane_sig
