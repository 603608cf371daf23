// Byte forms of secret keys, public keys (G1) and signatures (G2), their decoding and
// validation, and the ciphersuite's hashing, signing and key derivation.
//
// Functions follow blst's shape: outputs first, then inputs; failures are blst result codes,
// which callers turn into error records. Nothing here touches Node-API.
#pragma once

#include <blst.h>
#include <blst_aux.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "wipe.hpp"

namespace korvane_sig {

inline constexpr std::size_t kSecretKeyLength = 32;
inline constexpr std::size_t kPublicKeyLengthCompressed = 48;
inline constexpr std::size_t kPublicKeyLengthUncompressed = 96;
inline constexpr std::size_t kSignatureLengthCompressed = 96;
inline constexpr std::size_t kSignatureLengthUncompressed = 192;

/** Domain separation tag of the proof-of-possession ciphersuite, without a terminator. */
inline constexpr std::string_view kSignatureDst = "BLS_SIG_BLS12381G2_XMD:SHA-256_SSWU_RO_POP_";
static_assert(kSignatureDst.size() == 43);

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

/** Signs `msg`: the scalar times the message hashed to G2 under kSignatureDst. */
void sign_message(blst_p2_affine* out, const SecretScalar& sk, Bytes msg);

/** The public key of `sk`: the scalar times the G1 generator. */
void public_key_of(blst_p1_affine* out, const SecretScalar& sk);

/** Shortest input key material accepted by key generation and EIP-2333 master derivation. */
inline constexpr std::size_t kMinimumIkmLength = 32;

/**
 * Longest `info` accepted by key generation. blst copies `info` into a stack buffer of its own
 * length, so an unbounded one could run past the thread's stack; 64 KiB is far beyond any real
 * use (key-generation info is a short label).
 */
inline constexpr std::size_t kMaximumKeygenInfoLength = 64 * 1024;

/**
 * KeyGen from input key material and `info`. Returns BLST_BAD_ENCODING, leaving `out` alone, for
 * an `ikm` shorter than kMinimumIkmLength or an `info` longer than kMaximumKeygenInfoLength.
 */
BLST_ERROR keygen(SecretScalar* out, Bytes ikm, Bytes info);

/** EIP-2333 master key; BLST_BAD_ENCODING for a seed shorter than kMinimumIkmLength. */
BLST_ERROR derive_master_eip2333(SecretScalar* out, Bytes ikm);

/** EIP-2333 child key of `parent` at `index`. */
void derive_child_eip2333(SecretScalar* out, const SecretScalar& parent, std::uint32_t index);

}  // namespace korvane_sig
