#include "pairing.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <new>

#include "pool.hpp"
#include "random.hpp"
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

// Fresh nonzero 64-bit weights, one per set, as blst scalars; wiped when dropped.
class BatchWeights {
 public:
  explicit BatchWeights(std::size_t n) : scalars_(n) {
    std::vector<std::uint64_t> draws(n);
    random_nonzero_u64(draws);
    for (std::size_t i = 0; i < n; ++i) {
      std::uint64_t limbs[4] = {draws[i], 0, 0, 0};
      blst_scalar_from_uint64(&scalars_[i], limbs);
      secure_wipe(limbs, sizeof limbs);
    }
    secure_wipe(draws.data(), draws.size() * sizeof draws[0]);
  }
  BatchWeights(const BatchWeights&) = delete;
  BatchWeights& operator=(const BatchWeights&) = delete;
  ~BatchWeights() { secure_wipe(scalars_.data(), scalars_.size() * sizeof scalars_[0]); }

  const std::uint8_t* operator[](std::size_t i) const { return scalars_[i].b; }
  static constexpr std::size_t kBits = 64;

 private:
  std::vector<blst_scalar> scalars_;
};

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
  const BatchWeights weights(sets.size());
  const auto aggregate = [&](blst_pairing* ctx, std::size_t i) {
    const SetRef& set = sets[i];
    return blst_pairing_chk_n_mul_n_aggr_pk_in_g1(ctx, set.pk, key_check, set.sig, sig_check,
                                                  weights[i], BatchWeights::kBits, set.msg.data(),
                                                  set.msg.size(), nullptr, 0);
  };
  using NoSide = bool (*)();
  Pairing acc = run_pairing(sets.size(), aggregate, static_cast<const NoSide*>(nullptr), urgent);
  return acc && blst_pairing_finalverify(acc.get(), nullptr);
}

std::vector<bool> batch_verify_each(std::span<const SetRef> sets, bool key_check, bool sig_check,
                                    bool urgent) {
  std::vector<bool> good(sets.size(), false);
  struct Part {
    std::size_t begin;
    std::size_t end;
  };
  // Depth first, lower half before upper; each part is checked with weights of its own.
  std::vector<Part> parts;
  if (!sets.empty()) parts.push_back({0, sets.size()});
  while (!parts.empty()) {
    const Part part = parts.back();
    parts.pop_back();
    if (batch_verify(sets.subspan(part.begin, part.end - part.begin), key_check, sig_check,
                     urgent)) {
      std::fill(good.begin() + static_cast<std::ptrdiff_t>(part.begin),
                good.begin() + static_cast<std::ptrdiff_t>(part.end), true);
      continue;
    }
    if (part.end - part.begin == 1) continue;
    const std::size_t middle = part.begin + (part.end - part.begin) / 2;
    parts.push_back({middle, part.end});
    parts.push_back({part.begin, middle});
  }
  return good;
}

}  // namespace korvane_sig
