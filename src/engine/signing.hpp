// The ciphersuite's own operations: its domain separation tag, signing, and key generation and
// derivation (KeyGen and EIP-2333). Nothing here touches Node-API.
#pragma once

#include <blst.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "encoding.hpp"

namespace korvane_sig {

/** Domain separation tag of the proof-of-possession ciphersuite, without a terminator. */
inline constexpr std::string_view kSignatureDst = "BLS_SIG_BLS12381G2_XMD:SHA-256_SSWU_RO_POP_";
static_assert(kSignatureDst.size() == 43);

/** Domain separation tag of the ciphersuite's proofs of possession. */
inline constexpr std::string_view kPopDst = "BLS_POP_BLS12381G2_XMD:SHA-256_SSWU_RO_POP_";
static_assert(kPopDst.size() == 43);

/** Signs `msg`: the scalar times the message hashed to G2 under kSignatureDst. */
void sign_message(blst_p2_affine* out, const SecretScalar& sk, Bytes msg);

/** The public key of `sk`: the scalar times the G1 generator. */
void public_key_of(blst_p1_affine* out, const SecretScalar& sk);

/** The proof of possession of `sk`: its public key's compressed bytes signed under kPopDst. */
void prove_possession(blst_p2_affine* out, const SecretScalar& sk);

/**
 * Whether `proof` proves possession of `pk`'s secret key: the key passes key validation, the proof
 * lies in G2, and the proof is the key's signature of its compressed bytes under kPopDst.
 */
bool verify_possession(const blst_p1_affine& pk, const blst_p2_affine& proof);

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

/** A fresh secret key: KeyGen from 32 bytes of the secure random source, with no `info`. */
void random_key(SecretScalar* out);

/** EIP-2333 master key; BLST_BAD_ENCODING for a seed shorter than kMinimumIkmLength. */
BLST_ERROR derive_master_eip2333(SecretScalar* out, Bytes ikm);

/** EIP-2333 child key of `parent` at `index`. */
void derive_child_eip2333(SecretScalar* out, const SecretScalar& parent, std::uint32_t index);

}  // namespace korvane_sig
