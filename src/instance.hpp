// Per-environment state and the life of the native values behind class instances.
#pragma once

#include <node_api.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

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
};

}  // namespace korvane_sig
