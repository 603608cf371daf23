// aggregateWithRandomness and asyncAggregateWithRandomness: blinded sums of (key, signature)
// sets, pk = sum of r_i * pk_i and sig = sum of r_i * sig_i with fresh nonzero 64-bit r_i.

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "async_task.hpp"
#include "convert.hpp"
#include "encoding.hpp"
#include "instance.hpp"
#include "msm.hpp"
#include "pool.hpp"
#include "random.hpp"
#include "surface.hpp"
#include "wipe.hpp"

namespace korvane_sig {

namespace {

// Points at infinity add nothing and are left out of the multiplication (see msm.hpp).
blst_p1_affine blinded_sum(std::span<const blst_p1_affine> pks, const BlindingScalars& scalars,
                           bool urgent) {
  blst_p1_affine sum;
  p1s_mult(&sum, pks, scalars.bytes(), 0, urgent);
  return sum;
}

blst_p2_affine blinded_sum(std::span<const blst_p2_affine> sigs, const BlindingScalars& scalars,
                           bool urgent) {
  blst_p2_affine sum;
  p2s_mult(&sum, sigs, scalars.bytes(), 0, urgent);
  return sum;
}

// --- splitting the sets ------------------------------------------------------------------------

// Signatures are decoded (and checked) over the pool; the lowest failing index decides, as if
// they had been taken one by one.
constexpr std::size_t kMinSignaturesPerJob = 8;
constexpr std::size_t kMaxSignaturesPerJob = 64;

BLST_ERROR first_failure(const std::vector<BLST_ERROR>& codes) {
  for (BLST_ERROR code : codes) {
    if (code != BLST_SUCCESS) return code;
  }
  return BLST_SUCCESS;
}

// Identity refused, then the subgroup test, for every signature.
BLST_ERROR check_signatures(const std::vector<blst_p2_affine>& sigs, bool urgent) {
  std::vector<BLST_ERROR> codes(sigs.size(), BLST_SUCCESS);
  run_chunked(
      sigs.size(), chunk_count(sigs.size(), kMinSignaturesPerJob, kMaxSignaturesPerJob),
      [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) codes[i] = validate_p2(sigs[i], true);
      },
      urgent);
  return first_failure(codes);
}

struct Split {
  std::vector<blst_p1_affine> pks;
  std::vector<blst_p2_affine> sigs;
};

// Keys are copied as they are; signatures are decoded, and with `check` also refused at infinity
// and outside G2. The first failing set decides.
Result<Split> split_sets(std::vector<PkAndSerializedSig>& sets, bool check) {
  const std::size_t n = sets.size();
  Split split;
  split.pks.reserve(n);
  std::vector<Bytes> encoded;
  encoded.reserve(n);
  for (PkAndSerializedSig& set : sets) {
    Status fresh = set.sig.refresh();  // later sets' getters may have run JavaScript
    if (!fresh.ok()) return std::move(fresh).error();
    split.pks.push_back(set.pk.value());
    encoded.push_back(set.sig.bytes());
  }

  split.sigs.resize(n);
  std::vector<BLST_ERROR> codes(n, BLST_SUCCESS);
  run_chunked(n, chunk_count(n, kMinSignaturesPerJob, kMaxSignaturesPerJob),
              [&](std::size_t, std::size_t begin, std::size_t end) {
                for (std::size_t i = begin; i < end; ++i) {
                  codes[i] = decode_p2(&split.sigs[i], encoded[i]);
                  if (codes[i] == BLST_SUCCESS && check)
                    codes[i] = validate_p2(split.sigs[i], true);
                }
              });
  BLST_ERROR code = first_failure(codes);
  if (code != BLST_SUCCESS) return Error::library(code);
  return split;
}

Result<Split> read_sets(napi_env env, napi_value value, bool check) {
  auto sets = read_array(env, value, read_pk_and_serialized_sig);
  if (!sets.ok()) return std::move(sets).error();
  if (sets.value().empty()) return Error::library(BLST_AGGR_TYPE_MISMATCH);
  return split_sets(sets.value(), check);
}

Result<napi_value> write_result(napi_env env, const blst_p1_affine& pk, const blst_p2_affine& sig) {
  auto held_pk = new_held_instance<ClassId::PublicKey>(env, pk);
  if (!held_pk.ok()) return std::move(held_pk).error();
  auto held_sig = new_held_instance<ClassId::Signature>(env, sig);
  if (!held_sig.ok()) return std::move(held_sig).error();
  return write_key_and_signature(env, std::move(held_pk).value(), std::move(held_sig).value());
}

// --- the asynchronous variant ------------------------------------------------------------------

/** Everything the worker reads, owned by the task; it never holds a JavaScript value. */
struct AggregateTask {
  Split split;
  Settlement settlement;
  napi_async_work work = nullptr;

  bool failed = false;
  std::string failure;  // with status GenericFailure
  blst_p1_affine pk{};
  blst_p2_affine sig{};
};

void execute_aggregate(napi_env /*env*/, void* data) noexcept {
  auto& task = *static_cast<AggregateTask*>(data);
  try {
    const BlindingScalars scalars(task.split.pks.size());
    // Background work: jobs that a JavaScript thread waits for go first.
    task.pk = blinded_sum(task.split.pks, scalars, false);
    BLST_ERROR code = check_signatures(task.split.sigs, false);
    if (code != BLST_SUCCESS) {
      task.failed = true;
      task.failure = Error::library(code).reason;
      return;
    }
    task.sig = blinded_sum(task.split.sigs, scalars, false);
  } catch (...) {
    task.failed = true;
    task.failure = Error::kOutOfMemory;  // fits the string's own storage
  }
}

Result<napi_value> aggregate_outcome(napi_env env, napi_status status, const AggregateTask& task) {
  if (status != napi_ok) return Error::status(status, "");
  if (task.failed) return Error::status(napi_generic_failure, task.failure);
  return or_out_of_memory([&] { return write_result(env, task.pk, task.sig); });
}

void complete_aggregate(napi_env env, napi_status status, void* data) noexcept {
  std::unique_ptr<AggregateTask> task(static_cast<AggregateTask*>(data));
  if (status == napi_cancelled) {
    task->settlement.release(env);
  } else {
    task->settlement.settle(env, aggregate_outcome(env, status, *task));
  }
  napi_delete_async_work(env, task->work);
}

}  // namespace

// aggregateWithRandomness(sets)
napi_value aggregate_with_randomness(napi_env env, napi_callback_info info) {
  auto run = [&]() -> Result<napi_value> {
    auto frame = read_call_frame<2>(env, info);
    if (!frame.ok()) return std::move(frame).error();
    auto split = read_sets(env, frame.value().args[0], true);
    if (!split.ok()) return std::move(split).error();
    const BlindingScalars scalars(split.value().pks.size());
    const blst_p1_affine pk = blinded_sum(split.value().pks, scalars, true);
    const blst_p2_affine sig = blinded_sum(split.value().sigs, scalars, true);
    return write_result(env, pk, sig);
  };
  return finish_call(env, run());
}

// asyncAggregateWithRandomness(sets): decoding here; scalars, sums and subgroup checks on a
// Node-API worker thread; the promise settled back on this thread.
napi_value async_aggregate_with_randomness(napi_env env, napi_callback_info info) {
  auto run = [&]() -> Result<napi_value> {
    auto frame = read_call_frame<1>(env, info);
    if (!frame.ok()) return std::move(frame).error();
    auto split = read_sets(env, frame.value().args[0], false);
    if (!split.ok()) return std::move(split).error();
    auto task = std::make_unique<AggregateTask>();
    task->split = std::move(split).value();

    napi_value resource = nullptr;
    napi_value promise = nullptr;
    napi_value name = nullptr;
    napi_status status = napi_create_object(env, &resource);
    if (status != napi_ok) return Error::status(status, "Failed to create the async resource");
    auto settlement = Settlement::create(env, &promise);
    if (!settlement.ok()) return std::move(settlement).error();
    task->settlement = settlement.value();
    // From here on a failure lets go of the promise, which is never handed out (the error is
    // thrown instead).
    auto fail = [&](napi_status failed, const char* reason) -> Result<napi_value> {
      task->settlement.release(env);
      return Error::status(failed, reason);
    };
    static constexpr std::string_view kResourceName = "AsyncAggregateWithRandomness";
    status = napi_create_string_utf8(env, kResourceName.data(), kResourceName.size(), &name);
    if (status != napi_ok) return fail(status, "Failed to name the async work");
    status = napi_create_async_work(env, resource, name, execute_aggregate, complete_aggregate,
                                    task.get(), &task->work);
    if (status != napi_ok) return fail(status, "Failed to create the async work");
    status = napi_queue_async_work(env, task->work);
    if (status != napi_ok) {
      napi_delete_async_work(env, task->work);
      return fail(status, "Failed to queue the async work");
    }
    task.release();  // the complete step owns it now
    return promise;
  };
  return finish_call(env, run());
}

}  // namespace korvane_sig
