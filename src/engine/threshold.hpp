// Threshold keys: a secret key held as shares, the values at participants' ids of a polynomial
// whose constant term is the key, and the recovery of a key or a signature from any threshold of
// shares by Lagrange interpolation at 0. Nothing here touches Node-API.
//
// Ids are public; the coefficients, the shares and everything computed from them are secret,
// handled in constant time and wiped.
#pragma once

#include <blst.h>

#include <cstdint>
#include <span>

#include "encoding.hpp"

namespace korvane_sig {

/** A participant's id: a nonzero scalar below the group order (little-endian, as blst keeps it). */
struct ShareId {
  blst_scalar value{};
};

/** The id of participant number `n` (nonzero). */
ShareId share_id(std::uint32_t n);

/**
 * The id spelt by 32 big-endian bytes: BLST_BAD_ENCODING for another length, BLST_BAD_SCALAR for
 * zero or a value not below the group order.
 */
BLST_ERROR decode_share_id(ShareId* out, Bytes in);

/** Why a share or a recovery has no result. */
enum class ShareError {
  kNone,
  kEqualIds,    // two ids of a recovery are equal: no polynomial goes through the points
  kZeroSecret,  // the secret computed is zero, which is no secret key
};

/**
 * The share at `id` of the polynomial with `coefficients` (the constant term first):
 * f(id) = sum of coefficients[j] * id^j. In constant time in the coefficients. kZeroSecret, with
 * `out` untouched, when f(id) is zero. `coefficients` is not empty.
 */
ShareError secret_share(SecretScalar* out, std::span<const SecretScalar* const> coefficients,
                        const ShareId& id);

/**
 * The public key of the share at `id`, from the public keys of the coefficients: the sum of
 * commitments[j] * id^j, one multi-scalar multiplication. `commitments` is not empty.
 */
void public_share(blst_p1_affine* out, std::span<const blst_p1_affine* const> commitments,
                  const ShareId& id);

/**
 * The secret at 0 of the polynomial through (ids[i], shares[i]): the sum of L_i * shares[i] with
 * the Lagrange coefficients L_i of the ids at 0. In constant time in the shares. kEqualIds or
 * kZeroSecret leave `out` untouched. `shares` is not empty and as long as `ids`.
 */
ShareError recover_secret(SecretScalar* out, std::span<const SecretScalar* const> shares,
                          std::span<const ShareId> ids);

/**
 * The same for points of G1 (public keys) and G2 (signatures): one multi-scalar multiplication
 * over the pool, points at infinity left out. kEqualIds leaves `out` untouched.
 */
ShareError recover_p1(blst_p1_affine* out, std::span<const blst_p1_affine* const> points,
                      std::span<const ShareId> ids);
ShareError recover_p2(blst_p2_affine* out, std::span<const blst_p2_affine* const> points,
                      std::span<const ShareId> ids);

}  // namespace korvane_sig
