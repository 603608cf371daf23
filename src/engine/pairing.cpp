#include "pairing.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <numeric>
#include <optional>

#include "curve.hpp"
#include "msm.hpp"
#include "pool.hpp"
#include "signing.hpp"
#include "wipe.hpp"

namespace korvane_sig {

namespace {

// --- pairing contexts --------------------------------------------------------------------------

constexpr std::align_val_t kPairingAlignment{64};

struct PairingDelete {
  void operator()(blst_pairing* ctx) const { ::operator delete(ctx, kPairingAlignment); }
};
using Pairing = std::unique_ptr<blst_pairing, PairingDelete>;

// A context in hash mode with the signature DST (which blst keeps a pointer to: it is static).
Pairing new_pairing() {
  Pairing ctx(static_cast<blst_pairing*>(::operator new(blst_pairing_sizeof(), kPairingAlignment)));
  blst_pairing_init(ctx.get(), true, reinterpret_cast<const std::uint8_t*>(kSignatureDst.data()),
                    kSignatureDst.size());
  return ctx;
}

// Pairs are claimed one at a time as threads come free, so a thread slowed down elsewhere holds
// up little; each thread keeps one context for all the pairs it takes in a call, since every
// context costs a merge, and commits it once, when it leaves the call: blst runs the Miller loops
// of a context eight pairs at a time, and a commit runs what is pending.

// Which context of which call this thread works in. Calls are told apart by a number, never by
// an address that a later call could reuse.
struct ContextSlot {
  std::uint64_t call = 0;
  std::size_t index = 0;
};
thread_local ContextSlot tls_slot;
std::atomic<std::uint64_t> next_call{1};

// -g1, the negated G1 generator: e(-g1, sig) is the inverse of e(g1, sig).
const blst_p1_affine& minus_generator() {
  static const blst_p1_affine point = [] {
    blst_p1 minus_g1;
    blst_p1_from_affine(&minus_g1, blst_p1_affine_generator());
    blst_p1_cneg(&minus_g1, true);
    blst_p1_affine affine;
    blst_p1_to_affine(&affine, &minus_g1);
    return affine;
  }();
  return point;
}

// Where the pieces of other work go among a call's pairing pieces. Pieces are claimed in order,
// and the calling thread usually takes the first.
enum class SidesGo { kFirst, kLast };

// Aggregates pairs 0 … n-1 with `aggregate(ctx, i)` over the pool by run_chunked (the calling
// thread takes pieces too), each pair a piece, beside `sides` pieces of other work, `side(ctx, j)`
// for j < sides. On one thread, all pairs are one piece. An `aggregate` or `side` that fails ends
// the work. Returns the merged contexts, or nothing once anything has failed (or when there were no
// pairs).
template <class Aggregate, class Side>
Pairing run_pairing(std::size_t n, const Aggregate& aggregate, std::size_t sides, const Side& side,
                    SidesGo where, bool urgent) {
  const std::size_t pair_pieces = n == 0 ? 0 : Pool::get().size() == 1 ? 1 : n;
  const std::size_t pieces = pair_pieces + sides;
  const std::uint64_t call = next_call.fetch_add(1, std::memory_order_relaxed);
  // A thread takes a slot when it first runs a piece of this call, so there are never more
  // slots in use than pieces.
  std::vector<Pairing> contexts(pieces);
  std::atomic<std::size_t> slots{0};
  std::atomic<bool> valid{true};
  const auto run_piece = [&](std::size_t piece) {
    if (!valid.load(std::memory_order_relaxed)) return;
    if (tls_slot.call != call) {
      tls_slot = {call, slots.fetch_add(1, std::memory_order_relaxed)};
    }
    Pairing& ctx = contexts[tls_slot.index];
    if (!ctx) ctx = new_pairing();
    const std::size_t first_pair_piece = where == SidesGo::kFirst ? sides : 0;
    if (piece < first_pair_piece || piece >= first_pair_piece + pair_pieces) {
      const std::size_t j = piece < first_pair_piece ? piece : piece - pair_pieces;
      if (side(ctx.get(), j) != BLST_SUCCESS) {
        valid.store(false, std::memory_order_relaxed);
      }
    } else {
      const std::size_t p = piece - first_pair_piece;
      const std::size_t begin = p * n / pair_pieces;
      const std::size_t end = (p + 1) * n / pair_pieces;
      for (std::size_t i = begin; i < end && valid.load(std::memory_order_relaxed); ++i) {
        if (aggregate(ctx.get(), i) != BLST_SUCCESS) {
          valid.store(false, std::memory_order_relaxed);
        }
      }
    }
  };
  // A single pair with one side (verify, and every other check of one pair) hands its side only
  // to a pool thread that is idle and likely to stay so (Pool::post_to_idle): that saves a sixth
  // of the call, whereas when other calls keep the pool busy a queued piece would wait for a
  // thread the system may not run for milliseconds. Without such a thread the caller runs both
  // pieces, in one context. An asynchronous check of one pair runs wholly on its pool thread:
  // waking a second thread there costs about what it saves. (A batch whose sets share one message
  // is one pair too, beside the pieces of its signatures' multiplication: it is cut as any batch.)
  const bool single_pair = n <= 1 && sides <= 1;
  run_chunked(
      pieces, single_pair && !urgent ? 1 : pieces,
      [&](std::size_t, std::size_t first, std::size_t last) {
        for (std::size_t piece = first; piece < last; ++piece) run_piece(piece);
      },
      urgent,
      // Pending pairs are committed on the thread that aggregated them, not later by the caller.
      [&]() noexcept {
        if (tls_slot.call == call && contexts[tls_slot.index]) {
          blst_pairing_commit(contexts[tls_slot.index].get());
        }
      },
      single_pair && urgent);
  if (!valid.load(std::memory_order_relaxed)) return nullptr;
  Pairing acc;
  for (Pairing& ctx : contexts) {
    if (!ctx) continue;
    if (!acc) {
      acc = std::move(ctx);
    } else {
      blst_pairing_merge(acc.get(), ctx.get());
    }
  }
  return acc;
}

}  // namespace

bool aggregate_verify(const blst_p2_affine& sig, bool sig_check, std::span<const Bytes> msgs,
                      std::span<const blst_p1_affine* const> pks, bool key_check, bool urgent) {
  if (pks.empty() || msgs.size() != pks.size()) return false;
  const auto aggregate = [&](blst_pairing* ctx, std::size_t i) {
    return blst_pairing_chk_n_aggr_pk_in_g1(ctx, pks[i], key_check, nullptr, false, msgs[i].data(),
                                            msgs[i].size(), nullptr, 0);
  };
  // The signature is paired with -g1 in a context like the keys' (e(pk, H(m)) * e(-g1, sig) == 1),
  // not in a Miller loop of its own: where it shares a context with pairs of keys (a single pair
  // always does), blst runs their Miller loops as one, with one set of squarings for all. It goes
  // last: for a single pair, the calling thread then takes the longer part first.
  const auto signature = [&](blst_pairing* ctx, std::size_t) {
    if (sig_check && !blst_p2_affine_in_g2(&sig)) return BLST_POINT_NOT_IN_GROUP;
    // The pairing of the identity is one.
    if (!blst_p2_affine_is_inf(&sig)) blst_pairing_raw_aggregate(ctx, &sig, &minus_generator());
    return BLST_SUCCESS;
  };
  Pairing acc = run_pairing(pks.size(), aggregate, 1, signature, SidesGo::kLast, urgent);
  return acc && blst_pairing_finalverify(acc.get(), nullptr);
}

bool fast_aggregate_verify(const blst_p2_affine& sig, bool sig_check, Bytes msg,
                           std::span<const blst_p1_affine* const> pks, bool urgent) {
  if (pks.empty()) return false;
  Sum<P1> sum;
  for (const blst_p1_affine* pk : pks) sum.add(*pk);
  const blst_p1_affine aggregate = sum.affine();
  const Bytes msgs[] = {msg};
  const blst_p1_affine* const keys[] = {&aggregate};
  return aggregate_verify(sig, sig_check, msgs, keys, false, urgent);
}

namespace {

// --- batches with their messages grouped ------------------------------------------------------
// The batch equation, with g1 the G1 generator and H hashing to G2,
//   e(g1, sum_i r_i*sig_i) == prod_i e(r_i*pk_i, H(msg_i)),
// still holds with the pairs of each distinct message m joined into one,
// e(sum_{i: msg_i = m} r_i*pk_i, H(m)): one hash and one Miller loop per message. The signatures'
// side is one multi-scalar multiplication rather than one multiplication per set.

// Sets grouped by message: group g is the sets order[begin[g]] ... order[begin[g + 1] - 1].
struct MessageGroups {
  std::vector<std::size_t> order;
  std::vector<std::size_t> begin{0};

  std::size_t count() const { return begin.size() - 1; }
  std::span<const std::size_t> members(std::size_t g) const {
    return std::span(order).subspan(begin[g], begin[g + 1] - begin[g]);
  }
};

// The sets with their messages copied side by side. The caller's bytes may change while the call
// runs (views of a SharedArrayBuffer that another thread writes); grouping sorts and compares
// them, and a sort over bytes that change under it has no consistent order and runs off its
// array. Over a copy, a race gives one answer or the other.
class PrivateSets {
 public:
  explicit PrivateSets(std::span<const SetRef> sets) {
    std::size_t total = 0;
    for (const SetRef& set : sets) total += set.msg.size();
    bytes_.resize(total);
    sets_.reserve(sets.size());
    std::size_t at = 0;
    for (const SetRef& set : sets) {
      std::copy(set.msg.begin(), set.msg.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(at));
      sets_.push_back({Bytes(bytes_).subspan(at, set.msg.size()), set.pk, set.sig});
      at += set.msg.size();
    }
  }
  std::span<const SetRef> sets() const { return sets_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::vector<SetRef> sets_;
};

// For each set, the number of its message among the distinct ones: sets whose messages have the
// same bytes get the same number, wherever the bytes lie. Found by sorting, which needs nothing
// of the callers and, unlike a hash table, has no inputs on which it slows down.
std::vector<std::size_t> message_ids(std::span<const SetRef> sets, std::size_t& distinct) {
  std::vector<std::size_t> order(sets.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    // Iterator forms: libc++ 14 (the WebAssembly build's) has neither call in std::ranges.
    const Bytes x = sets[a].msg;
    const Bytes y = sets[b].msg;
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
  });
  std::vector<std::size_t> ids(sets.size());
  distinct = 0;
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (k > 0) {
      const Bytes x = sets[order[k]].msg;
      const Bytes y = sets[order[k - 1]].msg;
      if (!std::equal(x.begin(), x.end(), y.begin(), y.end())) ++distinct;
    }
    ids[order[k]] = distinct;
  }
  if (!sets.empty()) ++distinct;
  return ids;
}

// The sets grouped by equal ids.
MessageGroups group_ids(std::span<const std::size_t> ids) {
  MessageGroups groups;
  groups.order.resize(ids.size());
  std::iota(groups.order.begin(), groups.order.end(), std::size_t{0});
  std::stable_sort(groups.order.begin(), groups.order.end(),
                   [&](std::size_t a, std::size_t b) { return ids[a] < ids[b]; });
  for (std::size_t k = 1; k < groups.order.size(); ++k) {
    if (ids[groups.order[k]] != ids[groups.order[k - 1]]) groups.begin.push_back(k);
  }
  if (!ids.empty()) groups.begin.push_back(ids.size());
  return groups;
}

// The tests a set must pass to take part, as blst makes them when it aggregates a set: its key
// not at infinity, and with the checks asked for, the key in G1 and the signature in G2 (a
// signature at infinity is not tested: it adds nothing).
bool set_usable(const SetRef& set, bool key_check, bool sig_check) {
  return !blst_p1_affine_is_inf(set.pk) && (!key_check || blst_p1_affine_in_g1(set.pk)) &&
         (!sig_check || blst_p2_affine_is_inf(set.sig) || blst_p2_affine_in_g2(set.sig));
}

void hash_message(blst_p2_affine* out, Bytes msg) {
  blst_p2 hash;
  blst_hash_to_g2(&hash, msg.data(), msg.size(),
                  reinterpret_cast<const std::uint8_t*>(kSignatureDst.data()), kSignatureDst.size(),
                  nullptr, 0);
  blst_p2_to_affine(out, &hash);
}

// out = sum of weight_i * key_i over the sets `members`, 64-bit weights applied by blst.
void weighted_key_sum(blst_p1_affine* out, std::span<const SetRef> sets,
                      std::span<const std::size_t> members, const BlindingScalars& weights,
                      bool urgent) {
  if (members.size() == 1) {
    blst_p1 key;
    blst_p1_from_affine(&key, sets[members[0]].pk);
    blst_p1_mult(&key, &key, weights.at(members[0]), kBlindingScalarBits);
    blst_p1_to_affine(out, &key);
    return;
  }
  std::vector<blst_p1_affine> keys;
  std::vector<std::uint8_t> scalars;
  const WipeOnExit wipe_scalars(scalars);
  keys.reserve(members.size());
  scalars.reserve(members.size() * kBlindingScalarBytes);
  for (std::size_t i : members) {
    keys.push_back(*sets[i].pk);
    scalars.insert(scalars.end(), weights.at(i), weights.at(i) + kBlindingScalarBytes);
  }
  p1s_mult(out, keys, scalars, kBlindingScalarBits, 0, urgent);
}

// The batch equation for `sets` (signatures copied side by side in `sigs`) with `weights`, each
// group of `groups` paired once. `prepare(g, hash)` says whether the sets of group g may take
// part and puts their message on G2 in `hash`; a group that may not fails the check. A group
// whose weighted key sum is at infinity pairs to one and is left out.
//
// The signatures' multiplication runs in pieces beside the groups' pairings, first, as they are
// the larger pieces; the piece that completes the sum S pairs it with -g1 in its thread's context,
// so that no Miller loop is left for after the pieces: the check is then that the product of all
// pairs, e(-g1, S) times the groups' pairs, is one.
template <class Prepare>
bool check_groups(std::span<const SetRef> sets, std::span<const blst_p2_affine> sigs,
                  const MessageGroups& groups, const BlindingScalars& weights,
                  const Prepare& prepare, bool urgent) {
  // Signatures at infinity are left out of the sum and add nothing, as in blst's own routine.
  // With fewer groups than threads, the multiplication takes the threads left, so that no thread
  // has two pieces to run.
  const std::size_t threads = Pool::get().size();
  std::size_t sig_pieces = msm_piece_count(sigs.size());
  if (groups.count() < threads) sig_pieces = std::min(sig_pieces, threads - groups.count());
  SplitMult<P2> sig_mult(sigs, weights.bytes(), kBlindingScalarBits, sig_pieces);
  std::atomic<std::size_t> pairs{0};
  const auto aggregate = [&](blst_pairing* ctx, std::size_t g) {
    blst_p2_affine hash;
    if (!prepare(g, hash)) return BLST_VERIFY_FAIL;
    blst_p1_affine key;
    weighted_key_sum(&key, sets, groups.members(g), weights, urgent);
    if (blst_p1_affine_is_inf(&key)) return BLST_SUCCESS;
    blst_pairing_raw_aggregate(ctx, &hash, &key);
    pairs.fetch_add(1, std::memory_order_relaxed);
    return BLST_SUCCESS;
  };
  // The piece that finishes the multiplication last pairs the whole sum, so that the answer does
  // not depend on the cut: for a signature outside G2 (no subgroup check asked for), the pairing
  // of a sum differs from the product of its parts' pairings.
  std::atomic<std::size_t> sig_pieces_done{0};
  const auto sig_piece = [&](blst_pairing* ctx, std::size_t piece) {
    sig_mult.run(piece);
    if (sig_pieces_done.fetch_add(1, std::memory_order_acq_rel) + 1 < sig_mult.pieces()) {
      return BLST_SUCCESS;
    }
    blst_p2_affine sum;
    sig_mult.sum(&sum);
    if (blst_p2_affine_is_inf(&sum)) return BLST_SUCCESS;
    blst_pairing_raw_aggregate(ctx, &sum, &minus_generator());
    pairs.fetch_add(1, std::memory_order_relaxed);
    return BLST_SUCCESS;
  };
  Pairing acc =
      run_pairing(groups.count(), aggregate, sig_mult.pieces(), sig_piece, SidesGo::kFirst, urgent);
  if (!acc) return false;
  // No pair at all: every side is one.
  if (pairs.load(std::memory_order_relaxed) == 0) return true;
  return blst_pairing_finalverify(acc.get(), blst_fp12_one());
}

std::vector<blst_p2_affine> signatures_of(std::span<const SetRef> sets) {
  std::vector<blst_p2_affine> sigs;
  sigs.reserve(sets.size());
  for (const SetRef& set : sets) sigs.push_back(*set.sig);
  return sigs;
}

bool batch_summed(std::span<const SetRef> sets, std::span<const std::size_t> ids, bool key_check,
                  bool sig_check, const BlindingScalars& weights, bool urgent) {
  const MessageGroups groups = group_ids(ids);
  const auto prepare = [&](std::size_t g, blst_p2_affine& hash) {
    const std::span<const std::size_t> members = groups.members(g);
    for (std::size_t i : members) {
      if (!set_usable(sets[i], key_check, sig_check)) return false;
    }
    hash_message(&hash, sets[members[0]].msg);
    return true;
  };
  return check_groups(sets, signatures_of(sets), groups, weights, prepare, urgent);
}

bool batch_per_set(std::span<const SetRef> sets, bool key_check, bool sig_check,
                   const BlindingScalars& weights, bool urgent) {
  const auto aggregate = [&](blst_pairing* ctx, std::size_t i) {
    const SetRef& set = sets[i];
    return blst_pairing_chk_n_mul_n_aggr_pk_in_g1(ctx, set.pk, key_check, set.sig, sig_check,
                                                  weights.at(i), kBlindingScalarBits,
                                                  set.msg.data(), set.msg.size(), nullptr, 0);
  };
  const auto no_side = [](blst_pairing*, std::size_t) { return BLST_SUCCESS; };
  Pairing acc = run_pairing(sets.size(), aggregate, 0, no_side, SidesGo::kLast, urgent);
  return acc && blst_pairing_finalverify(acc.get(), nullptr);
}

// Distinct messages too are checked with the signatures summed, which trades each set's
// multiplication of its signature for one multi-scalar multiplication of all of them: on several
// threads that runs beside the pairings and is faster from one set on; on one thread it pays off
// from this many sets.
constexpr std::size_t kSummedFromSetsOnOneThread = 8;

}  // namespace

bool batch_verify(std::span<const SetRef> caller_sets, bool key_check, bool sig_check,
                  const BlindingScalars& weights, BatchMethod method, bool urgent) {
  if (caller_sets.empty()) return false;
  const PrivateSets copy(caller_sets);
  const std::span<const SetRef> sets = copy.sets();
  std::size_t distinct = 0;
  const std::vector<std::size_t> ids = message_ids(sets, distinct);
  if (method == BatchMethod::kFastest) {
    const bool summed = distinct < sets.size() || Pool::get().size() > 1 ||
                        sets.size() >= kSummedFromSetsOnOneThread;
    method = summed ? BatchMethod::kSummed : BatchMethod::kPerSet;
  }
  if (method == BatchMethod::kPerSet) {
    return batch_per_set(sets, key_check, sig_check, weights, urgent);
  }
  return batch_summed(sets, ids, key_check, sig_check, weights, urgent);
}

bool batch_verify(std::span<const SetRef> sets, bool key_check, bool sig_check, bool urgent) {
  if (sets.empty()) return false;
  const BlindingScalars weights(sets.size());
  return batch_verify(sets, key_check, sig_check, weights, BatchMethod::kFastest, urgent);
}

namespace {

// --- the bad-set finder's checks ---------------------------------------------------------------
// The finder checks the same sets many times, each time with fresh weights. What does not depend
// on the weights is done once: each distinct message hashed to G2, and the key and signature
// tests. A check is then check_groups over the sets of its part.

struct Prepared {
  std::vector<std::size_t> ids;        // each set's message
  std::vector<blst_p2_affine> hashes;  // each distinct message on G2
  std::vector<std::uint8_t> usable;    // each set's set_usable
};

Prepared prepare_sets(std::span<const SetRef> sets, bool key_check, bool sig_check, bool urgent) {
  Prepared prepared;
  std::size_t distinct = 0;
  prepared.ids = message_ids(sets, distinct);
  prepared.hashes.resize(distinct);
  prepared.usable.resize(sets.size());
  std::vector<const SetRef*> first(distinct, nullptr);  // a set of each message
  for (std::size_t i = 0; i < sets.size(); ++i) {
    if (first[prepared.ids[i]] == nullptr) first[prepared.ids[i]] = &sets[i];
  }
  // A few pieces per thread, so that a thread slowed down elsewhere holds up little.
  constexpr std::size_t kPiecesPerThread = 4;
  const std::size_t threads = Pool::get().size();
  const std::size_t items = sets.size() + distinct;  // the tests, then the hashes
  run_chunked(
      items, threads == 1 ? 1 : std::min(items, kPiecesPerThread * threads),
      [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) {
          if (k < sets.size()) {
            prepared.usable[k] = set_usable(sets[k], key_check, sig_check);
          } else {
            hash_message(&prepared.hashes[k - sets.size()], first[k - sets.size()]->msg);
          }
        }
      },
      urgent);
  return prepared;
}

// One check of the sets [begin, end) with fresh weights.
bool check_part(std::span<const SetRef> all, std::span<const blst_p2_affine> all_sigs,
                const Prepared& prepared, std::size_t begin, std::size_t end, bool urgent) {
  for (std::size_t i = begin; i < end; ++i) {
    if (!prepared.usable[i]) return false;
  }
  const std::span<const std::size_t> ids = std::span(prepared.ids).subspan(begin, end - begin);
  const MessageGroups groups = group_ids(ids);
  const BlindingScalars weights(end - begin);
  const auto prepare = [&](std::size_t g, blst_p2_affine& hash) {
    hash = prepared.hashes[ids[groups.members(g)[0]]];
    return true;
  };
  return check_groups(all.subspan(begin, end - begin), all_sigs.subspan(begin, end - begin), groups,
                      weights, prepare, urgent);
}

}  // namespace

std::vector<bool> batch_verify_each(std::span<const SetRef> caller_sets, bool key_check,
                                    bool sig_check, bool urgent) {
  const PrivateSets copy(caller_sets);
  const std::span<const SetRef> sets = copy.sets();
  std::vector<bool> good(sets.size(), false);
  const Prepared prepared = prepare_sets(sets, key_check, sig_check, urgent);
  const std::vector<blst_p2_affine> sigs = signatures_of(sets);
  struct Part {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t size() const { return end - begin; }
  };
  // A check of `part`, and what its outcome decides for `sibling`, the other half of a failed
  // part: if `part` passes, the bad sets are all in `sibling`, which is then split without a
  // check of its own; if `part` fails, `sibling` is checked in the next round.
  //
  // That inference needs every check holding a bad set to fail. It does when keys are in G1 and
  // signatures in G2 (a bad set then fails whatever its nonzero 64-bit weight, and bad sets
  // cancel only with negligible chance), so it is made only when both checks are asked for. A
  // point outside its group can have a part of small order that some weights remove, so that
  // its set passes one check in a few: without the checks, both halves are always checked.
  struct Check {
    Part part;
    std::optional<Part> sibling;
    bool passed = false;
  };
  const bool infer = key_check && sig_check;
  const auto split = [infer](const Part& part, std::vector<Check>& next) {
    const std::size_t middle = part.begin + part.size() / 2;
    if (infer) {
      next.push_back({{part.begin, middle}, Part{middle, part.end}, false});
    } else {
      next.push_back({{part.begin, middle}, std::nullopt, false});
      next.push_back({{middle, part.end}, std::nullopt, false});
    }
  };

  // Round by round, the checks of a round run side by side on the pool, each with weights of its
  // own; a round's outcomes decide the next round's checks.
  std::vector<Check> round;
  if (!sets.empty()) round.push_back({{0, sets.size()}, std::nullopt, false});
  while (!round.empty()) {
    run_chunked(
        round.size(), round.size(),
        [&](std::size_t, std::size_t begin, std::size_t end) {
          for (std::size_t i = begin; i < end; ++i) {
            const Part& part = round[i].part;
            round[i].passed = check_part(sets, sigs, prepared, part.begin, part.end, urgent);
          }
        },
        urgent);
    std::vector<Check> next;
    for (const Check& check : round) {
      if (check.passed) {
        std::fill(good.begin() + static_cast<std::ptrdiff_t>(check.part.begin),
                  good.begin() + static_cast<std::ptrdiff_t>(check.part.end), true);
      } else if (check.part.size() > 1) {
        split(check.part, next);
      }
      if (!check.sibling) continue;
      if (!check.passed) {
        next.push_back({*check.sibling, std::nullopt, false});
      } else if (check.sibling->size() > 1) {
        split(*check.sibling, next);
      }  // else: a single set that must be the bad one
    }
    round = std::move(next);
  }
  return good;
}

}  // namespace korvane_sig
