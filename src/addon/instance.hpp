// Per-environment state and the life of the native values behind class instances.
#pragma once

#include <node_api.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "convert.hpp"
#include "encoding.hpp"
#include "error.hpp"

namespace korvane_sig {

/** The four exported classes; the index of each into the per-environment class registry. */
enum class ClassId : std::uint8_t { SecretKey, PublicKey, Signature, AsyncAggregateWithRandomness };

inline constexpr std::array<std::string_view, 4> kClassNames = {
    "SecretKey", "PublicKey", "Signature", "AsyncAggregateWithRandomness"};

constexpr std::string_view class_name(ClassId id) {
  return kClassNames[static_cast<std::size_t>(id)];
}

static_assert(kClassNames.size() ==
                  static_cast<std::size_t>(ClassId::AsyncAggregateWithRandomness) + 1,
              "one name per ClassId");
static_assert(class_name(ClassId::SecretKey) == "SecretKey" &&
                  class_name(ClassId::PublicKey) == "PublicKey" &&
                  class_name(ClassId::Signature) == "Signature" &&
                  class_name(ClassId::AsyncAggregateWithRandomness) ==
                      "AsyncAggregateWithRandomness",
              "kClassNames is indexed by ClassId");

/**
 * Everything tied to one JavaScript environment (the main thread and every worker thread that
 * loads the add-on has its own). Statics would be shared by all environments of the process, and
 * a constructor of one isolate must never be used from another.
 */
struct TaskSettler;

struct EnvState {
  /** Class registry: constructor of each class, held with a strong reference. */
  std::array<napi_ref, kClassNames.size()> constructors{};
  /** How asynchronous tasks get back to this environment; made by the first one. */
  std::shared_ptr<TaskSettler> settler;
  /** `Promise` and the executor that hands out its resolving functions (see Settlement). */
  napi_ref promise_constructor = nullptr;
  napi_ref promise_executor = nullptr;
  bool constructing_promise = false;
  napi_ref executor_resolve = nullptr;  // what the executor was given, during one construction
  napi_ref executor_reject = nullptr;
  /**
   * The references of promises not settled yet. The host does not free references of its own
   * when a worker's environment ends, so those of calls still in flight then are freed with this
   * state.
   */
  std::unordered_set<napi_ref> pending_promises;
};

/** Creates this environment's state and attaches it to the environment. */
EnvState& create_env_state(napi_env env);

/** This environment's state, or nullptr before the module entry made it. */
EnvState* env_state(napi_env env);

/** True only while the add-on itself constructs an instance (see ConstructingFromNative). */
bool constructing_from_native();

/**
 * Lets the class constructors run for the lifetime of this object. The flag is per thread: a
 * construction on one thread never lets a `new` from JavaScript on another thread through.
 */
class ConstructingFromNative {
 public:
  ConstructingFromNative();
  ~ConstructingFromNative();
  ConstructingFromNative(const ConstructingFromNative&) = delete;
  ConstructingFromNative& operator=(const ConstructingFromNative&) = delete;

 private:
  bool previous_;  // constructions nest when a subclass constructor makes instances itself
};

/** The native value each wrapping class holds. */
template <ClassId C>
struct NativeOf;
template <>
struct NativeOf<ClassId::SecretKey> {
  using type = SecretScalar;
};
template <>
struct NativeOf<ClassId::PublicKey> {
  using type = blst_p1_affine;
};
template <>
struct NativeOf<ClassId::Signature> {
  using type = blst_p2_affine;
};
template <ClassId C>
using Native = typename NativeOf<C>::type;

/**
 * The allocation behind one instance: its native value and the wrap reference (count 0, so it
 * does not keep the object alive). Its address is the instance's entry in the registry.
 */
template <ClassId C>
struct Wrapped {
  Native<C> value;
  napi_ref wrap = nullptr;
};

namespace detail {

/** Which reader unwraps: it decides the message of a failure. */
enum class Unwrapping { This, Argument, Held };

/**
 * napi_unwrap, then the class check; both fail with the reader's message, the second as
 * InvalidArg. The message is only built on failure: this runs for every element of a list.
 */
Result<void*> unwrap_checked(napi_env env, napi_value object, ClassId id, Unwrapping reader);

/**
 * A new, still unwrapped object from the class registry's constructor (instance creation). The
 * held variant reports a missing class with the bare message, the plain one names the step.
 */
Result<napi_value> construct_registered(napi_env env, ClassId id, bool held = false);

/** A new, still unwrapped object from the static call's `this` (class-factory construction). */
Result<napi_value> construct_with(napi_env env, napi_value constructor, ClassId id);

/** Property `name` of `object`; see read_field. */
Result<napi_value> get_field(napi_env env, napi_value object, const char* name,
                             std::string_view suffix);

Error with_suffix(Error error, std::string_view suffix);

/** Marks `object` as an instance of `id` and wraps `data` with `finalize`. */
Status wrap_object(napi_env env, napi_value object, ClassId id, void* data, napi_finalize finalize,
                   napi_ref* wrap);

template <ClassId C>
void finalize_wrapped(napi_env env, void* data, void* /*hint*/) {
  auto* wrapped = static_cast<Wrapped<C>*>(data);
  napi_delete_reference(env, wrapped->wrap);
  delete wrapped;  // a SecretScalar wipes itself here
}

/** Wraps `value` in `object`; returns the allocation, now owned by the object. */
template <ClassId C>
Result<const Wrapped<C>*> wrap_new(napi_env env, Result<napi_value> object, Native<C>&& value) {
  if (!object.ok()) return std::move(object).error();  // `value` is discarded (a secret wiped)
  auto wrapped = std::make_unique<Wrapped<C>>(Wrapped<C>{std::move(value), nullptr});
  Status status =
      wrap_object(env, object.value(), C, wrapped.get(), finalize_wrapped<C>, &wrapped->wrap);
  if (!status.ok()) return std::move(status).error();
  return wrapped.release();  // its finalizer frees it
}

template <ClassId C>
Result<napi_value> object_of(napi_value object, Result<const Wrapped<C>*> wrapped) {
  if (!wrapped.ok()) return std::move(wrapped).error();
  return object;
}

/** Raises an instance's wrap reference, so that its object stays alive while it is held. */
Status hold(napi_env env, napi_ref wrap);

}  // namespace detail

/** The native value of `this` in a method of class C, borrowed for the call. */
template <ClassId C>
Result<const Native<C>*> unwrap_this(napi_env env, napi_value self) {
  Result<void*> data = detail::unwrap_checked(env, self, C, detail::Unwrapping::This);
  if (!data.ok()) return std::move(data).error();
  return &static_cast<const Wrapped<C>*>(data.value())->value;
}

/** The native value of an argument that must be an instance of class C, borrowed for the call. */
template <ClassId C>
Result<const Native<C>*> read_instance(napi_env env, napi_value value) {
  Result<void*> data = detail::unwrap_checked(env, value, C, detail::Unwrapping::Argument);
  if (!data.ok()) return std::move(data).error();
  return &static_cast<const Wrapped<C>*>(data.value())->value;
}

/** A new instance of class C holding `value`, made with the constructor from the registry. */
template <ClassId C>
Result<napi_value> new_instance(napi_env env, Native<C> value) {
  Result<napi_value> object = detail::construct_registered(env, C);
  if (!object.ok()) return std::move(object).error();
  return detail::object_of<C>(object.value(), detail::wrap_new<C>(env, object, std::move(value)));
}

/**
 * The result of a static factory of class C: a new instance of `constructor` (the static call's
 * `this`, so a subclass gets an instance of itself) holding `value`, marked as class C.
 */
template <ClassId C>
Result<napi_value> new_instance_from_factory(napi_env env, napi_value constructor,
                                             Native<C> value) {
  Result<napi_value> object = detail::construct_with(env, constructor, C);
  if (!object.ok()) return std::move(object).error();
  return detail::object_of<C>(object.value(), detail::wrap_new<C>(env, object, std::move(value)));
}

/**
 * An instance kept alive by a native structure: its wrap reference is raised while this exists
 * and lowered again when it is destroyed (always on the JavaScript thread, within the call).
 */
template <ClassId C>
class Held {
 public:
  Held(napi_env env, const Wrapped<C>* wrapped) : env_(env), wrapped_(wrapped) {}
  Held(Held&& other) noexcept
      : env_(other.env_), wrapped_(std::exchange(other.wrapped_, nullptr)) {}
  Held& operator=(Held&&) = delete;
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() {
    if (wrapped_ != nullptr) napi_reference_unref(env_, wrapped_->wrap, nullptr);
  }

  const Native<C>& value() const { return wrapped_->value; }

  /** The held instance's JavaScript object. */
  Result<napi_value> object() const {
    napi_value value = nullptr;
    napi_status status = napi_get_reference_value(env_, wrapped_->wrap, &value);
    if (status != napi_ok || value == nullptr) {
      return Error::status(status != napi_ok ? status : napi_generic_failure,
                           "Failed to get reference value");
    }
    return value;
  }

 private:
  napi_env env_;
  const Wrapped<C>* wrapped_;
};

/** Reads an instance of class C into a Held (the property reader of the plain objects). */
template <ClassId C>
Result<Held<C>> read_held(napi_env env, napi_value value) {
  Result<void*> data = detail::unwrap_checked(env, value, C, detail::Unwrapping::Held);
  if (!data.ok()) return std::move(data).error();
  const auto* wrapped = static_cast<const Wrapped<C>*>(data.value());
  Status held = detail::hold(env, wrapped->wrap);
  if (!held.ok()) return std::move(held).error();
  return Held<C>(env, wrapped);
}

/**
 * Reads property `name` of a plain object and converts it with `read`. A missing (undefined)
 * property is "Missing field `name`"; every other failure keeps its code and gets `suffix`
 * (" on SignatureSet.msg") appended to its message.
 */
template <class Read>
auto read_field(napi_env env, napi_value object, const char* name, std::string_view suffix,
                Read read) -> decltype(read(env, object)) {
  Result<napi_value> field = detail::get_field(env, object, name, suffix);
  if (!field.ok()) return std::move(field).error();
  auto converted = read(env, field.value());
  if (!converted.ok()) return detail::with_suffix(std::move(converted).error(), suffix);
  return converted;
}

/** A new instance of class C holding `value`, held (see new_instance). */
template <ClassId C>
Result<Held<C>> new_held_instance(napi_env env, Native<C> value) {
  Result<napi_value> object = detail::construct_registered(env, C, true);
  if (!object.ok()) return std::move(object).error();
  Result<const Wrapped<C>*> wrapped = detail::wrap_new<C>(env, object, std::move(value));
  if (!wrapped.ok()) return std::move(wrapped).error();
  Status held = detail::hold(env, wrapped.value()->wrap);
  if (!held.ok()) return std::move(held).error();
  return Held<C>(env, wrapped.value());
}

/** The plain object {pk, sig} of two held instances, which are released. */
Result<napi_value> write_key_and_signature(napi_env env, Held<ClassId::PublicKey> pk,
                                           Held<ClassId::Signature> sig);

/** One element of a blinded aggregation: {pk, sig}, the signature still serialized. */
struct PkAndSerializedSig {
  Held<ClassId::PublicKey> pk;
  ByteView sig;
};

/** Reads a PkAndSerializedSig: `pk`, then `sig`. */
Result<PkAndSerializedSig> read_pk_and_serialized_sig(napi_env env, napi_value value);

/** One element of a batch: {msg, pk, sig}. */
struct SignatureSet {
  ByteView msg;
  Held<ClassId::PublicKey> pk;
  Held<ClassId::Signature> sig;
};

/** Reads a SignatureSet: `msg`, then `pk`, then `sig`. */
Result<SignatureSet> read_signature_set(napi_env env, napi_value value);

}  // namespace korvane_sig
