// The blinded sums of (key, signature) sets behind aggregateWithRandomness: the signatures decoded
// and checked over the worker pool, then pk = sum of r_i * pk_i and sig = sum of r_i * sig_i with
// fresh nonzero 64-bit r_i. Nothing here touches Node-API: the synchronous callback and the
// asynchronous task call the same functions.
#pragma once

#include <blst.h>

#include <span>

#include "encoding.hpp"
#include "msm.hpp"

namespace korvane_sig {

/**
 * Decodes `encoded[i]` into `out[i]` (the two are as long), and with `check` refuses each
 * signature at infinity and outside G2. The lowest failing index decides, as if the signatures had
 * been taken one by one: its code is returned, otherwise BLST_SUCCESS.
 */
BLST_ERROR decode_signatures(std::span<blst_p2_affine> out, std::span<const Bytes> encoded,
                             bool check);

/** Every signature refused at infinity and outside G2; the lowest failing index decides. */
BLST_ERROR check_signatures(std::span<const blst_p2_affine> sigs, bool urgent);

/** Sum of scalar i times point i. Points at infinity add nothing (see msm.hpp). */
blst_p1_affine blinded_sum(std::span<const blst_p1_affine> pks, const BlindingScalars& scalars,
                           bool urgent);
blst_p2_affine blinded_sum(std::span<const blst_p2_affine> sigs, const BlindingScalars& scalars,
                           bool urgent);

}  // namespace korvane_sig
