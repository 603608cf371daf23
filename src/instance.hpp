// Per-environment state and the life of the native values behind class instances.
#pragma once

#include <node_api.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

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

/**
 * Everything tied to one JavaScript environment (the main thread and every worker thread that
 * loads the add-on has its own). Statics would be shared by all environments of the process, and
 * a constructor of one isolate must never be used from another.
 */
struct EnvState {
  /** Class registry: constructor of each class, held with a strong reference. */
  std::array<napi_ref, kClassNames.size()> constructors{};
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

/** napi_unwrap, then the class check; both fail with `message`, the second as InvalidArg. */
Result<void*> unwrap_checked(napi_env env, napi_value object, ClassId id,
                             const std::string& message);

/** A new, still unwrapped object from the class registry's constructor (instance creation). */
Result<napi_value> construct_registered(napi_env env, ClassId id);

/** A new, still unwrapped object from the static call's `this` (class-factory construction). */
Result<napi_value> construct_with(napi_env env, napi_value constructor, ClassId id);

/** Marks `object` as an instance of `id` and wraps `data` with `finalize`. */
Status wrap_object(napi_env env, napi_value object, ClassId id, void* data, napi_finalize finalize,
                   napi_ref* wrap);

template <ClassId C>
void finalize_wrapped(napi_env env, void* data, void* /*hint*/) {
  auto* wrapped = static_cast<Wrapped<C>*>(data);
  napi_delete_reference(env, wrapped->wrap);
  delete wrapped;  // a SecretScalar wipes itself here
}

template <ClassId C>
Result<napi_value> wrap_new(napi_env env, Result<napi_value> object, Native<C>&& value) {
  if (!object.ok()) return std::move(object).error();  // `value` is discarded (a secret wiped)
  auto wrapped = std::make_unique<Wrapped<C>>(Wrapped<C>{std::move(value), nullptr});
  Status status =
      wrap_object(env, object.value(), C, wrapped.get(), finalize_wrapped<C>, &wrapped->wrap);
  if (!status.ok()) return std::move(status).error();
  wrapped.release();  // owned by the object now; its finalizer frees it
  return object.value();
}

std::string unwrap_this_message(ClassId id);
std::string recover_argument_message(ClassId id);

}  // namespace detail

/** The native value of `this` in a method of class C, borrowed for the call. */
template <ClassId C>
Result<const Native<C>*> unwrap_this(napi_env env, napi_value self) {
  Result<void*> data = detail::unwrap_checked(env, self, C, detail::unwrap_this_message(C));
  if (!data.ok()) return std::move(data).error();
  return &static_cast<const Wrapped<C>*>(data.value())->value;
}

/** The native value of an argument that must be an instance of class C, borrowed for the call. */
template <ClassId C>
Result<const Native<C>*> read_instance(napi_env env, napi_value value) {
  Result<void*> data = detail::unwrap_checked(env, value, C, detail::recover_argument_message(C));
  if (!data.ok()) return std::move(data).error();
  return &static_cast<const Wrapped<C>*>(data.value())->value;
}

/** A new instance of class C holding `value`, made with the constructor from the registry. */
template <ClassId C>
Result<napi_value> new_instance(napi_env env, Native<C> value) {
  return detail::wrap_new<C>(env, detail::construct_registered(env, C), std::move(value));
}

/**
 * The result of a static factory of class C: a new instance of `constructor` (the static call's
 * `this`, so a subclass gets an instance of itself) holding `value`, marked as class C.
 */
template <ClassId C>
Result<napi_value> new_instance_from_factory(napi_env env, napi_value constructor,
                                             Native<C> value) {
  return detail::wrap_new<C>(env, detail::construct_with(env, constructor, C), std::move(value));
}

}  // namespace korvane_sig
