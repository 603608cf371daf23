// The pairing checks behind verification: a single pair, an aggregate over several pairs, and
// randomised batches of signature sets, each spread over the worker pool. Nothing here touches
// Node-API: the synchronous callbacks and the asynchronous tasks call the same functions.
//
// A failed check is `false`; no function here fails in any other way.
#pragma once

#include <blst.h>

#include <cstddef>
#include <span>
#include <vector>

#include "encoding.hpp"

namespace korvane_sig {

/** One signature set of a batch. The caller keeps what it points to alive for the call. */
struct SetRef {
  Bytes msg;
  const blst_p1_affine* pk = nullptr;
  const blst_p2_affine* sig = nullptr;
};

/**
 * True exactly when every (key, message) pair aggregates (each key refused at infinity or
 * outside G1 when `key_check`), the signature is in G2 when `sig_check`, and the pairing
 * equation holds. False for no pairs or unequal counts. `urgent`: a JavaScript thread waits.
 */
bool aggregate_verify(const blst_p2_affine& sig, bool sig_check, std::span<const Bytes> msgs,
                      std::span<const blst_p1_affine* const> pks, bool key_check, bool urgent);

/**
 * The keys summed with no test on them (a key at infinity adds nothing; a sum at infinity fails),
 * then the one pair checked as in aggregate_verify. False for no keys.
 */
bool fast_aggregate_verify(const blst_p2_affine& sig, bool sig_check, Bytes msg,
                           std::span<const blst_p1_affine* const> pks, bool urgent);

/**
 * True exactly when every set, its key and signature weighted by a fresh random nonzero 64-bit
 * scalar, aggregates (with the requested checks) and the one pairing equation of the batch holds.
 * False for no sets.
 */
bool batch_verify(std::span<const SetRef> sets, bool key_check, bool sig_check, bool urgent);

/**
 * One answer per set, in order. A set is true only if a check that contained it, with fresh
 * weights, passed. The whole batch is checked first; a part that fails is split in halves that
 * are checked in the next round. With both key and signature checks asked for, only the lower half
 * is checked at first: if it passes, the bad sets are all in the upper half, which is split again
 * without a check of its own. Checks of one round run side by side. Messages are hashed and the
 * key and signature tests made once, for all the checks. All valid: one check; k bad sets among
 * n: on the order of 2·k·log2(n) checks.
 */
std::vector<bool> batch_verify_each(std::span<const SetRef> sets, bool key_check, bool sig_check,
                                    bool urgent);

}  // namespace korvane_sig
