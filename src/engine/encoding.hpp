// Byte forms of secret keys, public keys (G1) and signatures (G2), their decoding and
// validation, and the secret scalar that is wiped whenever it is discarded.
//
// Functions follow blst's shape: outputs first, then inputs; failures are blst result codes,
// which callers turn into error records. Nothing here touches Node-API.
#pragma once

#include <blst.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "wipe.hpp"

namespace korvane_sig {

inline constexpr std::size_t kSecretKeyLength = 32;
inline constexpr std::size_t kPublicKeyLengthCompressed = 48;
inline constexpr std::size_t kPublicKeyLengthUncompressed = 96;
inline constexpr std::size_t kSignatureLengthCompressed = 96;
inline constexpr std::size_t kSignatureLengthUncompressed = 192;

using Bytes = std::span<const std::uint8_t>;

/** A secret scalar that is wiped whenever it is discarded, on every path. */
struct SecretScalar {
  blst_scalar value{};

  SecretScalar() = default;
  SecretScalar(const SecretScalar& other) = default;
  SecretScalar& operator=(const SecretScalar& other) = default;
  ~SecretScalar() { secure_wipe(&value, sizeof value); }
};

/** The 32-byte encoding of a secret key, wiped when it goes out of scope. */
struct SecretBytes {
  std::array<std::uint8_t, 32> bytes{};

  SecretBytes() = default;
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  ~SecretBytes() { secure_wipe(bytes.data(), bytes.size()); }
};

/**
 * Reads a secret key: exactly 32 big-endian bytes with 1 <= s < r, never reduced modulo r.
 * Returns BLST_SUCCESS or BLST_BAD_ENCODING.
 */
BLST_ERROR decode_scalar(SecretScalar* out, Bytes in);

/** Writes the 32 big-endian bytes of a scalar, leading zeros kept. */
void encode_scalar(std::span<std::uint8_t, kSecretKeyLength> out, const SecretScalar& in);

/**
 * Reads a public key, 48 bytes compressed (bit 7 of the first byte set) or 96 uncompressed
 * (clear). Returns BLST_BAD_ENCODING for any other length or form, otherwise blst's own result
 * unchanged. The identity decodes; no subgroup test is made.
 */
BLST_ERROR decode_p1(blst_p1_affine* out, Bytes in);

/** Key validation: BLST_PK_IS_INFINITY for the identity, BLST_POINT_NOT_IN_GROUP outside G1. */
BLST_ERROR validate_p1(const blst_p1_affine& point);

/**
 * Reads a signature, 96 bytes compressed or 192 uncompressed, as decode_p1 does for keys.
 * Returns BLST_BAD_ENCODING or blst's own result (BLST_POINT_NOT_ON_CURVE, ...).
 */
BLST_ERROR decode_p2(blst_p2_affine* out, Bytes in);

/**
 * Signature validation: with `reject_infinity`, BLST_PK_IS_INFINITY for the identity; then
 * BLST_POINT_NOT_IN_GROUP outside G2. Without it the identity passes (it lies in G2).
 */
BLST_ERROR validate_p2(const blst_p2_affine& point, bool reject_infinity);

/** Encodes a G1 point into `out`, compressed (48 bytes) or not (96); returns the bytes used. */
std::span<const std::uint8_t> encode_p1(std::span<std::uint8_t, kPublicKeyLengthUncompressed> out,
                                        const blst_p1_affine& point, bool compressed);

/** Encodes a G2 point into `out`, compressed (96 bytes) or not (192); returns the bytes used. */
std::span<const std::uint8_t> encode_p2(std::span<std::uint8_t, kSignatureLengthUncompressed> out,
                                        const blst_p2_affine& point, bool compressed);

}  // namespace korvane_sig
