// aggregateWithRandomness and asyncAggregateWithRandomness: blinded sums of (key, signature)
// sets, pk = sum of r_i * pk_i and sig = sum of r_i * sig_i with fresh nonzero 64-bit r_i.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "async_task.hpp"
#include "blinded_sum.hpp"
#include "convert.hpp"
#include "instance.hpp"
#include "surface.hpp"

namespace korvane_sig {

namespace {

// --- reading the sets --------------------------------------------------------------------------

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
  BLST_ERROR code = decode_signatures(split.sigs, encoded, check);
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
// Why a napi_async_work of its own, while the asynchronous verifications go through
// queue_async_task (async_task.hpp) onto the worker pool: it came first, and what a caller can
// observe of it is the host's async work: an async resource named AsyncAggregateWithRandomness
// (which async_hooks report), run on one of the host's threads, which takes pieces of the sums
// itself beside the pool's threads. Moving it onto queue_async_task would change those, so it
// stays as it is until such a change is wanted.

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
