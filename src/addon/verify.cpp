// verify, aggregateVerify, fastAggregateVerify and verifyMultipleAggregateSignatures, their
// asynchronous variants, and the per-set answers of a batch. Callbacks only: each one reads its
// arguments, runs the pairing engine (pairing.hpp) on this thread or, for the asynchronous
// variants, on the worker pool with copies of its inputs, and writes the answer. A failed check
// is `false`, never an error: only arguments that cannot be converted throw.

#include <memory>
#include <vector>

#include "async_task.hpp"
#include "convert.hpp"
#include "encoding.hpp"
#include "instance.hpp"
#include "pairing.hpp"
#include "surface.hpp"

namespace korvane_sig {

namespace {

// --- arguments, borrowed for the call ----------------------------------------------------------

struct PairsArgs {  // verify and aggregateVerify
  // The views and pointers here are borrowed, not copied, so they serve only while the callback
  // runs; work that outlives it goes through VerifyTask::of, which copies them. The reader does
  // not compare the lengths of msgs and pks, and both lists reach the engine as they were read.
  std::vector<ByteView> msgs;
  std::vector<const blst_p1_affine*> pks;
  const blst_p2_affine* sig = nullptr;
  bool key_check = false;
  bool sig_check = false;
};

struct FastArgs {  // fastAggregateVerify
  ByteView msg;
  std::vector<const blst_p1_affine*> pks;
  const blst_p2_affine* sig = nullptr;
  bool sig_check = false;
};

struct BatchArgs {  // the batch functions
  std::vector<SignatureSet> sets;
  bool key_check = false;
  bool sig_check = false;
};

// Two layers are unwrapped: a value that cannot be converted stays an error, while a flag that was
// left out becomes `false`, so a check runs only when it is asked for.
Result<bool> read_flag(napi_env env, napi_value value) {
  auto flag = read_optional_bool(env, value);
  if (!flag.ok()) return std::move(flag).error();
  return flag.value().value_or(false);
}

// verify(msg, pk, sig, keyCheck, sigCheck)
Result<PairsArgs> read_verify_args(napi_env env, napi_callback_info info) {
  auto read = read_arguments(env, info, read_byte_view, read_instance<ClassId::PublicKey>,
                             read_instance<ClassId::Signature>, read_flag, read_flag);
  if (!read.ok()) return std::move(read).error();
  auto& [msg, pk, sig, key_check, sig_check] = read.value().values;
  PairsArgs out;
  // One message and one key become lists of length one, which lets verify share its answer
  // function and its task kind with aggregateVerify. This is the one reader that walks no array,
  // and it does no refresh.
  out.msgs.push_back(std::move(msg));
  out.pks.push_back(pk);
  out.sig = sig;
  out.key_check = key_check;
  out.sig_check = sig_check;
  return out;
}

// aggregateVerify(msgs, pks, sig, keyCheck, sigCheck)
Result<PairsArgs> read_aggregate_verify_args(napi_env env, napi_callback_info info) {
  auto read = read_arguments(env, info, read_array_of<read_byte_view>,
                             read_array_of<read_instance<ClassId::PublicKey>>,
                             read_instance<ClassId::Signature>, read_flag, read_flag);
  if (!read.ok()) return std::move(read).error();
  auto& [msgs, pks, sig, key_check, sig_check] = read.value().values;
  // The initializers follow the field order of PairsArgs. The two flags are both bool, so swapping
  // them would still compile and would silently exchange the checks.
  PairsArgs out{std::move(msgs), std::move(pks), sig, key_check, sig_check};
  Status fresh = refresh_all(out.msgs);  // reading later arguments may have run JavaScript
  if (!fresh.ok()) return std::move(fresh).error();
  return out;
}

// fastAggregateVerify(msg, pks, sig, sigCheck)
Result<FastArgs> read_fast_aggregate_verify_args(napi_env env, napi_callback_info info) {
  auto read =
      read_arguments(env, info, read_byte_view, read_array_of<read_instance<ClassId::PublicKey>>,
                     read_instance<ClassId::Signature>, read_flag);
  if (!read.ok()) return std::move(read).error();
  auto& [msg, pks, sig, sig_check] = read.value().values;
  // fastAggregateVerify has no keyCheck argument, so its single flag, in fourth place, is
  // sigCheck.
  FastArgs out{std::move(msg), std::move(pks), sig, sig_check};
  Status fresh = out.msg.refresh();  // reading `pks` may have run JavaScript
  if (!fresh.ok()) return std::move(fresh).error();
  return out;
}

// (sets, keyCheck, sigCheck)
Result<BatchArgs> read_batch_args(napi_env env, napi_callback_info info) {
  auto read = read_arguments(env, info, read_array_of<read_signature_set>, read_flag, read_flag);
  if (!read.ok()) return std::move(read).error();
  auto& [sets, key_check, sig_check] = read.value().values;
  BatchArgs out{std::move(sets), key_check, sig_check};
  // The refresh waits until every set has been read. Refreshing each set as it was read would
  // leave the earlier ones exposed to the getters of the later ones. The loop takes references so
  // that the stored views themselves are updated.
  for (SignatureSet& set : out.sets) {
    Status fresh = set.msg.refresh();  // later sets' getters may have run JavaScript
    if (!fresh.ok()) return std::move(fresh).error();
  }
  return out;
}

// Only the spans are collected and no message bytes are copied, so the result must not outlive the
// views or be kept while JavaScript runs.
std::vector<Bytes> bytes_of(const std::vector<ByteView>& views) {
  std::vector<Bytes> bytes;
  bytes.reserve(views.size());
  for (const ByteView& view : views) bytes.push_back(view.bytes());
  return bytes;
}

// Each SetRef points at the key and signature inside `sets`, so that vector must stay alive and
// unchanged while the references are in use.
std::vector<SetRef> set_refs(const std::vector<SignatureSet>& sets) {
  std::vector<SetRef> refs;
  refs.reserve(sets.size());
  for (const SignatureSet& set : sets)
    refs.push_back({set.msg.bytes(), &set.pk.value(), &set.sig.value()});
  return refs;
}

// --- the asynchronous variants: copies of the inputs, the same engine on the pool ---------------

/** Messages copied into one buffer. */
class OwnedMessages {
 public:
  // End offsets are stored instead of spans because bytes_ may reallocate as it grows, which would
  // leave earlier spans dangling.
  void add(Bytes msg) {
    bytes_.insert(bytes_.end(), msg.begin(), msg.end());
    ends_.push_back(bytes_.size());
  }
  // Call this only after the last add, since a further add may move the buffer under the returned
  // spans. Messages of 3, 0 and 5 bytes store ends 3, 3 and 8, giving the ranges 0 to 3, 3 to 3
  // and 3 to 8, so an empty message keeps its place.
  std::vector<Bytes> views() const {
    std::vector<Bytes> views;
    views.reserve(ends_.size());
    std::size_t begin = 0;
    for (std::size_t end : ends_) {
      views.push_back(Bytes(bytes_).subspan(begin, end - begin));
      begin = end;
    }
    return views;
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::vector<std::size_t> ends_;
};

// The pointers refer to the elements of `values` and stay valid only until that vector is resized
// or destroyed.
template <class T>
std::vector<const T*> pointers_to(const std::vector<T>& values) {
  std::vector<const T*> pointers;
  pointers.reserve(values.size());
  for (const T& value : values) pointers.push_back(&value);
  return pointers;
}

// One task class serves all the asynchronous variants. An `of` overload copies the borrowed
// arguments while the callback is still running, execute works on those copies alone and touches
// no JavaScript value, and complete turns the stored answer into one. New fields that execute
// reads must be owned copies too.
class VerifyTask final : public AsyncTask {
 public:
  enum class Kind { Pairs, FastAggregate, Batch, BatchEach };

  explicit VerifyTask(Kind kind) : kind_(kind) {}

  // Keys and the signature are copied by value through their pointers, so `sig` must not be null
  // here. After this the task no longer depends on the JavaScript objects.
  static std::unique_ptr<VerifyTask> of(const PairsArgs& args) {
    auto task = std::make_unique<VerifyTask>(Kind::Pairs);
    for (const ByteView& msg : args.msgs) task->msgs_.add(msg.bytes());
    for (const blst_p1_affine* pk : args.pks) task->pks_.push_back(*pk);
    task->sigs_.push_back(*args.sig);
    task->key_check_ = args.key_check;
    task->sig_check_ = args.sig_check;
    return task;
  }

  static std::unique_ptr<VerifyTask> of(const FastArgs& args) {
    auto task = std::make_unique<VerifyTask>(Kind::FastAggregate);
    // The single message and the single signature both land at index 0, where execute looks for
    // them. key_check_ keeps its default, and the FastAggregate case does not read it.
    task->msgs_.add(args.msg.bytes());
    for (const blst_p1_affine* pk : args.pks) task->pks_.push_back(*pk);
    task->sigs_.push_back(*args.sig);
    task->sig_check_ = args.sig_check;
    return task;
  }

  // BatchArgs serves two kinds of task, so the caller has to name the kind; the other overloads
  // can tell it from the argument type.
  static std::unique_ptr<VerifyTask> of(const BatchArgs& args, Kind kind) {
    auto task = std::make_unique<VerifyTask>(kind);
    // Every set adds exactly one entry to each of the three stores, so index i means the same set
    // in all of them. execute relies on this when it puts the sets back together.
    for (const SignatureSet& set : args.sets) {
      task->msgs_.add(set.msg.bytes());
      task->pks_.push_back(set.pk.value());
      task->sigs_.push_back(set.sig.value());
    }
    task->key_check_ = args.key_check;
    task->sig_check_ = args.sig_check;
    return task;
  }

  void execute() override {
    // Spans and pointers into the task's own members are built here, after the copying is
    // finished, so no later growth can invalidate them.
    const std::vector<Bytes> msgs = msgs_.views();
    const std::vector<const blst_p1_affine*> pks = pointers_to(pks_);
    switch (kind_) {
      case Kind::Pairs:
        // The argument types select the engine's function and not the callback of the same name.
        // The last argument is false throughout execute, whereas the synchronous callbacks pass
        // true.
        answer_ = aggregate_verify(sigs_[0], sig_check_, msgs, pks, key_check_, false);
        return;
      case Kind::FastAggregate:
        answer_ = fast_aggregate_verify(sigs_[0], sig_check_, msgs[0], pks, false);
        return;
      case Kind::Batch:
      case Kind::BatchEach: {
        std::vector<SetRef> sets;
        sets.reserve(pks_.size());
        // pks_.size() stands for the number of sets, and msgs and sigs_ are indexed by the same
        // count without a check of their own.
        for (std::size_t i = 0; i < pks_.size(); ++i)
          sets.push_back({msgs[i], &pks_[i], &sigs_[i]});
        if (kind_ == Kind::Batch) {
          answer_ = batch_verify(sets, key_check_, sig_check_, false);
        } else {
          answers_ = batch_verify_each(sets, key_check_, sig_check_, false);
        }
        return;
      }
    }
  }

  Result<napi_value> complete(napi_env env) override {
    // Only the result that execute filled for this kind is read: the list for BatchEach, the
    // single answer for the others.
    return kind_ == Kind::BatchEach ? write_bools(env, answers_) : write_bool(env, answer_);
  }

 private:
  Kind kind_;
  OwnedMessages msgs_;
  std::vector<blst_p1_affine> pks_;
  std::vector<blst_p2_affine> sigs_;
  bool key_check_ = false;
  bool sig_check_ = false;
  bool answer_ = false;
  std::vector<bool> answers_;
};

bool verify_pairs(const PairsArgs& args) {
  const std::vector<Bytes> msgs = bytes_of(args.msgs);
  return aggregate_verify(*args.sig, args.sig_check, msgs, args.pks, args.key_check, true);
}

// The skeleton every callback here shares: read the arguments with `read`, then `answer` them.
template <class Read, class Answer>
napi_value answer_call(napi_env env, napi_callback_info info, Read read, Answer answer) {
  // `args` lives in this frame until `answer` has returned, which keeps the borrowed views and
  // pointers usable throughout. Anything needed later must be copied by `answer`.
  auto args = read(env, info);
  // A reading failure ends the call here, in the asynchronous variants too, so no task is created
  // for arguments that could not be converted.
  if (!args.ok()) return finish_call(env, std::move(args).error());
  return finish_call(env, answer(env, args.value()));
}

// The asynchronous variants: the same arguments, copied into a task for the pool.
template <class Args>
Result<napi_value> start(napi_env env, const Args& args) {
  // The type of `args` picks the matching `of` overload, and the copies are complete before this
  // function returns and the borrowed arguments go away.
  return queue_async_task(env, VerifyTask::of(args));
}

// The kind is a template parameter so that start_batch<kind> keeps the (env, args) shape that
// answer_call expects of its `answer`.
template <VerifyTask::Kind kind>
Result<napi_value> start_batch(napi_env env, const BatchArgs& args) {
  return queue_async_task(env, VerifyTask::of(args, kind));
}

Result<napi_value> answer_pairs(napi_env env, const PairsArgs& args) {
  return write_bool(env, verify_pairs(args));
}

}  // namespace

// --- JavaScript functions ----------------------------------------------------------------------

// verify(msg, pk, sig, keyCheck, sigCheck)
napi_value verify(napi_env env, napi_callback_info info) {
  return answer_call(env, info, read_verify_args, answer_pairs);
}

// aggregateVerify(msgs, pks, sig, keyCheck, sigCheck)
napi_value aggregate_verify(napi_env env, napi_callback_info info) {
  return answer_call(env, info, read_aggregate_verify_args, answer_pairs);
}

// fastAggregateVerify(msg, pks, sig, sigCheck)
napi_value fast_aggregate_verify(napi_env env, napi_callback_info info) {
  return answer_call(env, info, read_fast_aggregate_verify_args, [](napi_env e, const FastArgs& a) {
    return write_bool(
        e, korvane_sig::fast_aggregate_verify(*a.sig, a.sig_check, a.msg.bytes(), a.pks, true));
  });
}

// verifyMultipleAggregateSignatures(sets, keyCheck, sigCheck)
napi_value verify_multiple_aggregate_signatures(napi_env env, napi_callback_info info) {
  return answer_call(env, info, read_batch_args, [](napi_env e, const BatchArgs& a) {
    // The temporary list from set_refs lasts until the end of the full expression, so it outlives
    // the engine call. The whole batch yields a single boolean.
    return write_bool(e, batch_verify(set_refs(a.sets), a.key_check, a.sig_check, true));
  });
}

// verifyMultipleAggregateSignaturesEach(sets, keyCheck, sigCheck)
napi_value verify_multiple_aggregate_signatures_each(napi_env env, napi_callback_info info) {
  return answer_call(env, info, read_batch_args, [](napi_env e, const BatchArgs& a) {
    // The same arguments as the batch function above, but the result is a list of booleans,
    // written with write_bools.
    return write_bools(e, batch_verify_each(set_refs(a.sets), a.key_check, a.sig_check, true));
  });
}

// asyncVerify(msg, pk, sig, keyCheck, sigCheck)
napi_value async_verify(napi_env env, napi_callback_info info) {
  // verify and aggregateVerify both produce PairsArgs, so their asynchronous variants share this
  // starter and differ only in the reader.
  return answer_call(env, info, read_verify_args, start<PairsArgs>);
}

// asyncAggregateVerify(msgs, pks, sig, keyCheck, sigCheck)
napi_value async_aggregate_verify(napi_env env, napi_callback_info info) {
  return answer_call(env, info, read_aggregate_verify_args, start<PairsArgs>);
}

// asyncFastAggregateVerify(msg, pks, sig, sigCheck)
napi_value async_fast_aggregate_verify(napi_env env, napi_callback_info info) {
  return answer_call(env, info, read_fast_aggregate_verify_args, start<FastArgs>);
}

// asyncVerifyMultipleAggregateSignatures(sets, keyCheck, sigCheck)
napi_value async_verify_multiple_aggregate_signatures(napi_env env, napi_callback_info info) {
  // The two batch variants read identical arguments; the kind given here decides whether the task
  // yields one boolean or a list.
  return answer_call(env, info, read_batch_args, start_batch<VerifyTask::Kind::Batch>);
}

// asyncVerifyMultipleAggregateSignaturesEach(sets, keyCheck, sigCheck)
napi_value async_verify_multiple_aggregate_signatures_each(napi_env env, napi_callback_info info) {
  return answer_call(env, info, read_batch_args, start_batch<VerifyTask::Kind::BatchEach>);
}

}  // namespace korvane_sig
