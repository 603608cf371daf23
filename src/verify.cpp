// verify, aggregateVerify, fastAggregateVerify and verifyMultipleAggregateSignatures.
//
// The pairing work of a call is spread over the worker pool: W jobs each own one pairing context
// and claim (key, message) pairs one at a time from a shared counter until none are left or a
// failure has been seen; the calling thread meanwhile works on the signature, then merges the
// contexts in order of arrival and makes the one final check. A failed check is `false`, never
// an error: only arguments that cannot be converted throw.

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <vector>

#include "convert.hpp"
#include "encoding.hpp"
#include "instance.hpp"
#include "pool.hpp"
#include "random.hpp"
#include "surface.hpp"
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

/** What the jobs of one call share; it lives on the calling thread's stack for the call. */
struct PooledCall {
  std::size_t n = 0;
  std::atomic<std::size_t> counter{0};
  std::atomic<bool> valid{true};
  HandBack<Pairing> contexts;
};

// Runs `aggregate(ctx, i)` for claimed indices until they run out or one fails, then hands the
// context back. `Call` derives from PooledCall.
template <class Call>
void run_pairing_job(void* arg) noexcept {
  auto& call = *static_cast<Call*>(arg);
  Pairing ctx = new_pairing();
  while (call.valid.load(std::memory_order_relaxed)) {
    const std::size_t i = call.counter.fetch_add(1, std::memory_order_relaxed);
    if (i >= call.n) break;
    if (call.aggregate(ctx.get(), i) != BLST_SUCCESS) {
      call.valid.store(false, std::memory_order_relaxed);
      break;
    }
  }
  if (call.valid.load(std::memory_order_relaxed)) blst_pairing_commit(ctx.get());
  call.contexts.push(std::move(ctx));
}

// Posts the jobs of `call`, runs `meanwhile` on this thread, then merges every context as it
// arrives. Returns the merged context; `call.valid` says whether everything succeeded.
template <class Call, class Meanwhile>
Pairing run_pooled(Call& call, Meanwhile meanwhile) {
  Pool& pool = Pool::get();
  const std::size_t jobs = std::min(pool.size(), call.n);
  for (std::size_t j = 0; j < jobs; ++j) pool.post(run_pairing_job<Call>, &call);
  meanwhile();
  Pairing acc = call.contexts.pop();
  for (std::size_t j = 1; j < jobs; ++j) {
    Pairing next = call.contexts.pop();
    blst_pairing_merge(acc.get(), next.get());
  }
  return acc;
}

// --- the two pooled routines -------------------------------------------------------------------

struct AggregateVerifyCall : PooledCall {
  std::span<const Bytes> msgs;
  std::span<const blst_p1_affine* const> pks;
  bool key_check = false;

  BLST_ERROR aggregate(blst_pairing* ctx, std::size_t i) const {
    return blst_pairing_chk_n_aggr_pk_in_g1(ctx, pks[i], key_check, nullptr, false, msgs[i].data(),
                                            msgs[i].size(), nullptr, 0);
  }
};

// A single pair (verify, fastAggregateVerify): the pair's hashing and Miller loop, the longer of
// the two halves, stays on the calling thread, whose caches are warm; one pool job computes the
// signature's pairing value meanwhile. The answer is the same as with the roles the other way.
struct SignatureSideJob {
  const blst_p2_affine* sig = nullptr;
  bool sig_check = false;
  bool valid = true;
  blst_fp12 gt;
  HandBack<bool> done;

  static void run(void* arg) noexcept {
    auto& job = *static_cast<SignatureSideJob*>(arg);
    if (job.sig_check && !blst_p2_affine_in_g2(job.sig)) job.valid = false;
    if (job.valid) blst_aggregated_in_g2(&job.gt, job.sig);
    job.done.push(true);
  }
};

bool verify_single_pair(const blst_p2_affine& sig, bool sig_check, Bytes msg,
                        const blst_p1_affine& pk, bool key_check) {
  SignatureSideJob side;
  side.sig = &sig;
  side.sig_check = sig_check;
  Pool::get().post(SignatureSideJob::run, &side);
  Pairing ctx = new_pairing();
  const bool paired =
      blst_pairing_chk_n_aggr_pk_in_g1(ctx.get(), &pk, key_check, nullptr, false, msg.data(),
                                       msg.size(), nullptr, 0) == BLST_SUCCESS;
  if (paired) blst_pairing_commit(ctx.get());
  side.done.pop();
  return paired && side.valid && blst_pairing_finalverify(ctx.get(), &side.gt);
}

// False for no pairs or unequal counts; otherwise true exactly when every (key, message) pair
// aggregates, the signature passes the requested subgroup test, and the pairing equation holds.
bool pooled_aggregate_verify(const blst_p2_affine& sig, bool sig_check, std::span<const Bytes> msgs,
                             std::span<const blst_p1_affine* const> pks, bool key_check) {
  if (pks.empty() || msgs.size() != pks.size()) return false;
  if (pks.size() == 1 && Pool::get().size() > 1) {
    return verify_single_pair(sig, sig_check, msgs[0], *pks[0], key_check);
  }
  AggregateVerifyCall call;
  call.n = pks.size();
  call.msgs = msgs;
  call.pks = pks;
  call.key_check = key_check;

  blst_fp12 gt;
  Pairing acc = run_pooled(call, [&] {
    if (sig_check && call.valid.load() && !blst_p2_affine_in_g2(&sig)) call.valid.store(false);
    if (call.valid.load()) blst_aggregated_in_g2(&gt, &sig);
  });
  return call.valid.load() && blst_pairing_finalverify(acc.get(), &gt);
}

struct BatchVerifyCall : PooledCall {
  std::span<const Bytes> msgs;
  std::span<const blst_p1_affine* const> pks;
  std::span<const blst_p2_affine* const> sigs;
  std::span<const blst_scalar> scalars;
  std::size_t nbits = 64;
  bool key_check = false;
  bool sig_check = false;

  BLST_ERROR aggregate(blst_pairing* ctx, std::size_t i) const {
    return blst_pairing_chk_n_mul_n_aggr_pk_in_g1(ctx, pks[i], key_check, sigs[i], sig_check,
                                                  scalars[i].b, nbits, msgs[i].data(),
                                                  msgs[i].size(), nullptr, 0);
  }
};

// True exactly when every set, weighted by its scalar, aggregates and the one pairing equation
// of the whole batch holds.
bool pooled_batch_verify(std::span<const Bytes> msgs, std::span<const blst_p1_affine* const> pks,
                         bool key_check, std::span<const blst_p2_affine* const> sigs,
                         bool sig_check, std::span<const blst_scalar> scalars, std::size_t nbits) {
  BatchVerifyCall call;
  call.n = msgs.size();
  call.msgs = msgs;
  call.pks = pks;
  call.sigs = sigs;
  call.scalars = scalars;
  call.nbits = nbits;
  call.key_check = key_check;
  call.sig_check = sig_check;
  Pairing acc = run_pooled(call, [] {});
  return call.valid.load() && blst_pairing_finalverify(acc.get(), nullptr);
}

// --- JavaScript functions ----------------------------------------------------------------------

std::vector<Bytes> bytes_of(const std::vector<ByteView>& views) {
  std::vector<Bytes> bytes;
  bytes.reserve(views.size());
  for (const ByteView& view : views) bytes.push_back(view.bytes());
  return bytes;
}

}  // namespace

// verify(msg, pk, sig, keyCheck, sigCheck)
napi_value verify(napi_env env, napi_callback_info info) noexcept {
  auto run = [&]() -> Result<napi_value> {
    auto frame = read_call_frame<5>(env, info);
    if (!frame.ok()) return std::move(frame).error();
    const auto& args = frame.value().args;
    auto msg = read_byte_view(env, args[0]);
    if (!msg.ok()) return std::move(msg).error();
    auto pk = read_instance<ClassId::PublicKey>(env, args[1]);
    if (!pk.ok()) return std::move(pk).error();
    auto sig = read_instance<ClassId::Signature>(env, args[2]);
    if (!sig.ok()) return std::move(sig).error();
    auto key_check = read_optional_bool(env, args[3]);
    if (!key_check.ok()) return std::move(key_check).error();
    auto sig_check = read_optional_bool(env, args[4]);
    if (!sig_check.ok()) return std::move(sig_check).error();

    const Bytes msgs[] = {msg.value().bytes()};
    const blst_p1_affine* const pks[] = {pk.value()};
    return write_bool(env, pooled_aggregate_verify(*sig.value(), sig_check.value().value_or(false),
                                                   msgs, pks, key_check.value().value_or(false)));
  };
  return finish_call(env, run());
}

// aggregateVerify(msgs, pks, sig, keyCheck, sigCheck)
napi_value aggregate_verify(napi_env env, napi_callback_info info) noexcept {
  auto run = [&]() -> Result<napi_value> {
    auto frame = read_call_frame<5>(env, info);
    if (!frame.ok()) return std::move(frame).error();
    const auto& args = frame.value().args;
    auto msgs = read_array(env, args[0], read_byte_view);
    if (!msgs.ok()) return std::move(msgs).error();
    auto pks = read_array(env, args[1], read_instance<ClassId::PublicKey>);
    if (!pks.ok()) return std::move(pks).error();
    auto sig = read_instance<ClassId::Signature>(env, args[2]);
    if (!sig.ok()) return std::move(sig).error();
    auto key_check = read_optional_bool(env, args[3]);
    if (!key_check.ok()) return std::move(key_check).error();
    auto sig_check = read_optional_bool(env, args[4]);
    if (!sig_check.ok()) return std::move(sig_check).error();

    Status fresh = refresh_all(msgs.value());
    if (!fresh.ok()) return std::move(fresh).error();
    const std::vector<Bytes> bytes = bytes_of(msgs.value());
    return write_bool(
        env, pooled_aggregate_verify(*sig.value(), sig_check.value().value_or(false), bytes,
                                     pks.value(), key_check.value().value_or(false)));
  };
  return finish_call(env, run());
}

// fastAggregateVerify(msg, pks, sig, sigCheck)
napi_value fast_aggregate_verify(napi_env env, napi_callback_info info) noexcept {
  auto run = [&]() -> Result<napi_value> {
    auto frame = read_call_frame<4>(env, info);
    if (!frame.ok()) return std::move(frame).error();
    const auto& args = frame.value().args;
    auto msg = read_byte_view(env, args[0]);
    if (!msg.ok()) return std::move(msg).error();
    auto pks = read_array(env, args[1], read_instance<ClassId::PublicKey>);
    if (!pks.ok()) return std::move(pks).error();
    auto sig = read_instance<ClassId::Signature>(env, args[2]);
    if (!sig.ok()) return std::move(sig).error();
    auto sig_check = read_optional_bool(env, args[3]);
    if (!sig_check.ok()) return std::move(sig_check).error();

    Status fresh = msg.value().refresh();  // reading `pks` may have run JavaScript
    if (!fresh.ok()) return std::move(fresh).error();
    if (pks.value().empty()) return write_bool(env, false);
    // No test on the individual keys: a key at infinity adds nothing, and a sum at infinity is
    // refused inside the pairing aggregation.
    blst_p1 sum;
    blst_p1_from_affine(&sum, pks.value()[0]);
    for (std::size_t i = 1; i < pks.value().size(); ++i) {
      blst_p1_add_or_double_affine(&sum, &sum, pks.value()[i]);
    }
    blst_p1_affine aggregate;
    blst_p1_to_affine(&aggregate, &sum);

    const Bytes msgs[] = {msg.value().bytes()};
    const blst_p1_affine* const keys[] = {&aggregate};
    return write_bool(env, pooled_aggregate_verify(*sig.value(), sig_check.value().value_or(false),
                                                   msgs, keys, false));
  };
  return finish_call(env, run());
}

// verifyMultipleAggregateSignatures(sets, keyCheck, sigCheck)
napi_value verify_multiple_aggregate_signatures(napi_env env, napi_callback_info info) noexcept {
  auto run = [&]() -> Result<napi_value> {
    auto frame = read_call_frame<3>(env, info);
    if (!frame.ok()) return std::move(frame).error();
    const auto& args = frame.value().args;
    auto sets = read_array(env, args[0], read_signature_set);
    if (!sets.ok()) return std::move(sets).error();
    auto key_check = read_optional_bool(env, args[1]);
    if (!key_check.ok()) return std::move(key_check).error();
    auto sig_check = read_optional_bool(env, args[2]);
    if (!sig_check.ok()) return std::move(sig_check).error();

    const std::size_t n = sets.value().size();
    if (n == 0) return write_bool(env, false);
    std::vector<Bytes> msgs;
    std::vector<const blst_p1_affine*> pks;
    std::vector<const blst_p2_affine*> sigs;
    msgs.reserve(n);
    pks.reserve(n);
    sigs.reserve(n);
    for (SignatureSet& set : sets.value()) {
      Status fresh = set.msg.refresh();  // later sets' getters may have run JavaScript
      if (!fresh.ok()) return std::move(fresh).error();
      msgs.push_back(set.msg.bytes());
      pks.push_back(&set.pk.value());
      sigs.push_back(&set.sig.value());
    }

    // Blinding scalars: a fresh nonzero 64-bit value per set, drawn before any job starts.
    std::vector<std::uint64_t> draws(n);
    random_nonzero_u64(draws);
    std::vector<blst_scalar> scalars(n);
    for (std::size_t i = 0; i < n; ++i) {
      std::uint64_t limbs[4] = {draws[i], 0, 0, 0};
      blst_scalar_from_uint64(&scalars[i], limbs);
      secure_wipe(limbs, sizeof limbs);
    }
    secure_wipe(draws.data(), draws.size() * sizeof draws[0]);

    const bool valid = pooled_batch_verify(msgs, pks, key_check.value().value_or(false), sigs,
                                           sig_check.value().value_or(false), scalars, 64);
    secure_wipe(scalars.data(), scalars.size() * sizeof scalars[0]);
    return write_bool(env, valid);
  };
  return finish_call(env, run());
}

}  // namespace korvane_sig
