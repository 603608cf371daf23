// The pairing checks behind verification: a single pair, an aggregate over several pairs, and
// randomised batches of signature sets, each spread over the worker pool. Nothing here touches
// Node-API: the synchronous callbacks and the asynchronous tasks call the same functions.
//
// A failed check is `false`; no function here fails in any other way.
#pragma once

#include <blst.h>

#include <span>
#include <vector>

#include "encoding.hpp"
#include "msm.hpp"

namespace korvane_sig {

/** One signature set of a batch. The caller keeps what it points to alive for the call; the
 * message bytes may change under it (the batch functions work on a copy of them). */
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
 * False for no sets. Sets that share a message are paired with it once.
 */
bool batch_verify(std::span<const SetRef> sets, bool key_check, bool sig_check, bool urgent);

/** How a batch's equation is computed; the answer is the same either way. */
enum class BatchMethod {
  kFastest,  // the faster of the two for the batch's size and messages
  kPerSet,   // each set weighted and paired on its own, inside blst's pairing contexts
  kSummed,   // keys weighted and summed per distinct message, each sum paired once with its
             // message; signatures weighted and summed in one multi-scalar multiplication
};

/**
 * batch_verify with the given weights (scalar i for set i) and method. A key at infinity, or
 * outside G1 with `key_check`, and a signature outside G2 with `sig_check` make the answer false;
 * a signature at infinity adds nothing.
 */
bool batch_verify(std::span<const SetRef> sets, bool key_check, bool sig_check,
                  const BlindingScalars& weights, BatchMethod method, bool urgent);

/**
 * One answer per set, in order. A set is true only if a check that contained it, with fresh
 * weights, passed. The whole batch is checked first; a part that fails is split in halves that
 * are checked in the next round. With both key and signature checks asked for, only the lower half
 * is checked at first: if it passes, the bad sets are all in the upper half, which is split again
 * without a check of its own. Checks of one round run side by side. Messages are hashed and the
 * key and signature tests made once, for all the checks. All valid: one check; k bad sets among
 * n: on the order of 2·k·log2(n) checks. Each check pairs each distinct message of its sets once.
 */
std::vector<bool> batch_verify_each(std::span<const SetRef> sets, bool key_check, bool sig_check,
                                    bool urgent);

}  // namespace korvane_sig
