#include "pairing.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>

#include "msm.hpp"
#include "pool.hpp"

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

// Pieces are small and claimed as threads come free, so a thread slowed down elsewhere holds up
// little; but each thread keeps one context for all the pieces it takes in a call, since every
// context costs a merge. blst runs the Miller loops of a context eight pairs at a time, and a
// piece commits what is pending when it ends: large inputs are cut at multiples of eight.
constexpr std::size_t kPiecesPerThread = 4;
constexpr std::size_t kMillerBatch = 8;

struct Cut {
  std::size_t pieces;
  std::size_t group;  // items per unit of the cut
};

Cut pairing_cut(std::size_t items) {
  const std::size_t threads = Pool::get().size();
  if (threads == 1) return {1, items > 0 ? items : 1};
  const std::size_t most = kPiecesPerThread * threads;
  const std::size_t group = items >= kMillerBatch * most ? kMillerBatch : 1;
  return {std::min((items + group - 1) / group, most), group};
}

// Which context of which call this thread works in. Calls are told apart by a number, never by
// an address that a later call could reuse.
struct ContextSlot {
  std::uint64_t call = 0;
  std::size_t index = 0;
};
thread_local ContextSlot tls_slot;
std::atomic<std::uint64_t> next_call{1};

// Aggregates pairs 0 … n-1 with `aggregate(ctx, i)` over the pool by run_chunked (the calling
// thread takes pieces too). `side`, when given, is the signature's part of the check and runs as
// one more item, the last: the calling thread usually takes the first piece, and for a single
// pair that is the longer half, the hashing and Miller loop of the pair. Returns the merged
// contexts, or nothing once an aggregation or `side` has failed.
template <class Aggregate, class Side>
Pairing run_pairing(std::size_t n, const Aggregate& aggregate, const Side* side, bool urgent) {
  const std::size_t items = n + (side != nullptr ? 1 : 0);
  const Cut cut = pairing_cut(items);
  const std::uint64_t call = next_call.fetch_add(1, std::memory_order_relaxed);
  // A thread takes a slot when it first runs a piece of this call, so there are never more
  // slots in use than pieces.
  std::vector<Pairing> contexts(cut.pieces);
  std::atomic<std::size_t> slots{0};
  std::atomic<bool> valid{true};
  run_chunked((items + cut.group - 1) / cut.group, cut.pieces,
              [&](std::size_t /*piece*/, std::size_t first, std::size_t last) {
                const std::size_t begin = first * cut.group;
                const std::size_t end = std::min(last * cut.group, items);
                if (tls_slot.call != call) {
                  tls_slot = {call, slots.fetch_add(1, std::memory_order_relaxed)};
                }
                Pairing& ctx = contexts[tls_slot.index];
                for (std::size_t item = begin; item < end && valid.load(std::memory_order_relaxed);
                     ++item) {
                  bool ok = true;
                  if (item == n) {
                    ok = (*side)();
                  } else {
                    if (!ctx) ctx = new_pairing();
                    ok = aggregate(ctx.get(), item) == BLST_SUCCESS;
                  }
                  if (!ok) valid.store(false, std::memory_order_relaxed);
                }
                // Pending pairs are committed here, on this thread, not later by the caller.
                if (ctx) blst_pairing_commit(ctx.get());
              },
              urgent);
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
  blst_fp12 gt;
  const auto side = [&] {
    if (sig_check && !blst_p2_affine_in_g2(&sig)) return false;
    blst_aggregated_in_g2(&gt, &sig);
    return true;
  };
  const auto aggregate = [&](blst_pairing* ctx, std::size_t i) {
    return blst_pairing_chk_n_aggr_pk_in_g1(ctx, pks[i], key_check, nullptr, false, msgs[i].data(),
                                            msgs[i].size(), nullptr, 0);
  };
  Pairing acc = run_pairing(pks.size(), aggregate, &side, urgent);
  return acc && blst_pairing_finalverify(acc.get(), &gt);
}

bool fast_aggregate_verify(const blst_p2_affine& sig, bool sig_check, Bytes msg,
                           std::span<const blst_p1_affine* const> pks, bool urgent) {
  if (pks.empty()) return false;
  blst_p1 sum;
  blst_p1_from_affine(&sum, pks[0]);
  for (std::size_t i = 1; i < pks.size(); ++i) blst_p1_add_or_double_affine(&sum, &sum, pks[i]);
  blst_p1_affine aggregate;
  blst_p1_to_affine(&aggregate, &sum);
  const Bytes msgs[] = {msg};
  const blst_p1_affine* const keys[] = {&aggregate};
  return aggregate_verify(sig, sig_check, msgs, keys, false, urgent);
}

bool batch_verify(std::span<const SetRef> sets, bool key_check, bool sig_check, bool urgent) {
  if (sets.empty()) return false;
  const BlindingScalars weights(sets.size());
  const auto aggregate = [&](blst_pairing* ctx, std::size_t i) {
    const SetRef& set = sets[i];
    return blst_pairing_chk_n_mul_n_aggr_pk_in_g1(ctx, set.pk, key_check, set.sig, sig_check,
                                                  weights.at(i), kBlindingScalarBits,
                                                  set.msg.data(), set.msg.size(), nullptr, 0);
  };
  using NoSide = bool (*)();
  Pairing acc = run_pairing(sets.size(), aggregate, static_cast<const NoSide*>(nullptr), urgent);
  return acc && blst_pairing_finalverify(acc.get(), nullptr);
}

namespace {

// --- the bad-set finder's checks ---------------------------------------------------------------
// The finder checks the same sets many times, each time with fresh weights. What does not depend
// on the weights is done once: each message hashed to G2, and the key and signature tests. A
// check is then the batch equation itself, e(g1, sum r_i*sig_i) == prod e(r_i*pk_i, H(msg_i)),
// computed with blst's Miller loops and one final exponentiation, as blst's batch routine does.

struct PreparedSet {
  blst_p2_affine hash;  // the message on G2
  bool usable = false;  // key not at infinity, and the requested subgroup tests passed
};

std::vector<PreparedSet> prepare_sets(std::span<const SetRef> sets, bool key_check, bool sig_check,
                                      bool urgent) {
  std::vector<PreparedSet> prepared(sets.size());
  const std::size_t threads = Pool::get().size();
  run_chunked(
      sets.size(), std::min(sets.size(), kPiecesPerThread * threads),
      [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
          const SetRef& set = sets[i];
          PreparedSet& out = prepared[i];
          out.usable = !blst_p1_affine_is_inf(set.pk) &&
                       (!key_check || blst_p1_affine_in_g1(set.pk)) &&
                       (!sig_check || blst_p2_affine_in_g2(set.sig));
          if (!out.usable) continue;
          blst_p2 hash;
          blst_hash_to_g2(&hash, set.msg.data(), set.msg.size(),
                          reinterpret_cast<const std::uint8_t*>(kSignatureDst.data()),
                          kSignatureDst.size(), nullptr, 0);
          blst_p2_to_affine(&out.hash, &hash);
        }
      },
      urgent);
  return prepared;
}

// One check of prepared sets with fresh weights: the keys weighted one by one for their Miller
// loops, the signatures summed as one multi-scalar multiplication. `sigs` holds copies of the
// sets' signatures, side by side.
bool check_prepared(std::span<const SetRef> sets, std::span<const PreparedSet> prepared,
                    std::span<const blst_p2_affine> sigs, bool urgent) {
  for (const PreparedSet& set : prepared) {
    if (!set.usable) return false;
  }
  const BlindingScalars weights(sets.size());
  const std::size_t pieces = std::min(sets.size(), Pool::get().size());
  std::vector<blst_fp12> partials(pieces);  // products of each piece's Miller loops
  run_chunked(
      sets.size(), pieces,
      [&](std::size_t piece, std::size_t begin, std::size_t end) {
        std::vector<blst_p1_affine> keys(end - begin);
        std::vector<const blst_p1_affine*> key_list(end - begin);
        std::vector<const blst_p2_affine*> hash_list(end - begin);
        for (std::size_t i = begin; i < end; ++i) {
          blst_p1 key;
          blst_p1_from_affine(&key, sets[i].pk);
          blst_p1_mult(&key, &key, weights.at(i), kBlindingScalarBits);
          blst_p1_to_affine(&keys[i - begin], &key);
          key_list[i - begin] = &keys[i - begin];
          hash_list[i - begin] = &prepared[i].hash;
        }
        blst_miller_loop_n(&partials[piece], hash_list.data(), key_list.data(), end - begin);
      },
      urgent);
  blst_fp12 pairs = partials[0];
  for (std::size_t j = 1; j < pieces; ++j) blst_fp12_mul(&pairs, &pairs, &partials[j]);

  // Signatures at infinity are left out of the sum and add nothing, as in blst's own routine.
  blst_p2_affine sig_sum;
  p2s_mult(&sig_sum, sigs, weights.bytes(), 0, urgent);
  blst_fp12 signature_side = *blst_fp12_one();
  if (!blst_p2_affine_is_inf(&sig_sum)) {
    blst_miller_loop(&signature_side, &sig_sum, blst_p1_affine_generator());
  }
  return blst_fp12_finalverify(&pairs, &signature_side);
}

}  // namespace

std::vector<bool> batch_verify_each(std::span<const SetRef> sets, bool key_check, bool sig_check,
                                    bool urgent) {
  std::vector<bool> good(sets.size(), false);
  const std::vector<PreparedSet> prepared = prepare_sets(sets, key_check, sig_check, urgent);
  std::vector<blst_p2_affine> sigs;
  sigs.reserve(sets.size());
  for (const SetRef& set : sets) sigs.push_back(*set.sig);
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
            round[i].passed =
                check_prepared(sets.subspan(part.begin, part.size()),
                               std::span(prepared).subspan(part.begin, part.size()),
                               std::span(sigs).subspan(part.begin, part.size()), urgent);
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
