// The pieces the module entry assembles into the JavaScript surface: each class's member table
// and each exported function's callback, defined in the file that owns them.
#pragma once

#include <node_api.h>

#include <span>

namespace korvane_sig {

/** One method of a class: static methods live on the constructor, the others on the prototype. */
struct Method {
  const char* name;
  napi_callback callback;
  bool is_static;
};

/** Member tables of the classes, in definition order. */
std::span<const Method> secret_key_methods();
std::span<const Method> public_key_methods();
std::span<const Method> signature_methods();

/** Exported functions. */
napi_value aggregate_public_keys(napi_env env, napi_callback_info info);
napi_value aggregate_signatures(napi_env env, napi_callback_info info);
napi_value aggregate_serialized_public_keys(napi_env env, napi_callback_info info);
napi_value aggregate_serialized_signatures(napi_env env, napi_callback_info info);
napi_value aggregate_with_randomness(napi_env env, napi_callback_info info);
napi_value async_aggregate_with_randomness(napi_env env, napi_callback_info info);
napi_value verify(napi_env env, napi_callback_info info);
napi_value aggregate_verify(napi_env env, napi_callback_info info);
napi_value fast_aggregate_verify(napi_env env, napi_callback_info info);
napi_value verify_multiple_aggregate_signatures(napi_env env, napi_callback_info info);

/** Extensions, exported after the functions above. */
napi_value verify_multiple_aggregate_signatures_each(napi_env env, napi_callback_info info);
napi_value async_verify(napi_env env, napi_callback_info info);
napi_value async_aggregate_verify(napi_env env, napi_callback_info info);
napi_value async_fast_aggregate_verify(napi_env env, napi_callback_info info);
napi_value async_verify_multiple_aggregate_signatures(napi_env env, napi_callback_info info);
napi_value async_verify_multiple_aggregate_signatures_each(napi_env env, napi_callback_info info);
napi_value secret_key_share(napi_env env, napi_callback_info info);
napi_value public_key_share(napi_env env, napi_callback_info info);
napi_value recover_signature(napi_env env, napi_callback_info info);
napi_value recover_public_key(napi_env env, napi_callback_info info);
napi_value recover_secret_key(napi_env env, napi_callback_info info);
napi_value pop_verify(napi_env env, napi_callback_info info);

#if defined(KORVANE_SIG_FAULT_INJECTION)
/** Test builds only: fails allocations on demand (test/addon/fault_injection.cpp). */
napi_value fail_allocations(napi_env env, napi_callback_info info);
#endif

}  // namespace korvane_sig
