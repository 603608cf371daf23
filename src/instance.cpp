/*
 * Keeps one EnvState per JavaScript environment as Node-API instance data, and a per-thread flag
 * that tells class constructors when native code is calling them. create_env_state must run before
 * env_state can find anything.
 */
#include "instance.hpp"

namespace korvane_sig {

namespace {

thread_local bool tls_constructing_from_native = false;

void delete_env_state(napi_env env, void* data, void* /*hint*/) {
  auto* state = static_cast<EnvState*>(data);
  for (napi_ref& ref : state->constructors) {
    // A slot stays null until its class is registered.
    if (ref != nullptr) napi_delete_reference(env, ref);
  }
  delete state;
}

}  // namespace

EnvState& create_env_state(napi_env env) {
  auto* state = new EnvState();
  // From here the environment owns `state` and frees it through delete_env_state.
  if (napi_set_instance_data(env, state, delete_env_state, nullptr) != napi_ok) {
    napi_fatal_error("korvane_sig::create_env_state", NAPI_AUTO_LENGTH,
                     "napi_set_instance_data failed", NAPI_AUTO_LENGTH);
  }
  return *state;
}

EnvState* env_state(napi_env env) {
  void* data = nullptr;
  if (napi_get_instance_data(env, &data) != napi_ok) return nullptr;
  return static_cast<EnvState*>(data);
}

bool constructing_from_native() { return tls_constructing_from_native; }

ConstructingFromNative::ConstructingFromNative() { tls_constructing_from_native = true; }
ConstructingFromNative::~ConstructingFromNative() { tls_constructing_from_native = false; }

}  // namespace korvane_sig
