// What the WebAssembly build (scripts/release/build-wasm.sh) adds to the add-on's sources: the
// entry that emnapi calls, and what the C++ runtime for wasm32-wasi lacks.
#include <node_api.h>

extern "C" napi_value napi_register_module_v1(napi_env env, napi_value exports);

// emnapi looks for this name, where Node.js looks for napi_register_module_v1.
extern "C" __attribute__((visibility("default"))) napi_value napi_register_wasm_v1(
    napi_env env, napi_value exports) {
  return napi_register_module_v1(env, exports);
}

extern "C" __attribute__((visibility("default"))) int32_t node_api_module_get_api_version_v1() {
  return NAPI_VERSION;
}

// clang 14 has no exception handling for wasm32-wasi and Debian's libc++abi for it has no
// exception runtime: `catch` clauses compile to nothing, and a throw (only ever std::bad_alloc,
// when memory cannot grow) ends the instance with a trap, which JavaScript sees as a
// WebAssembly.RuntimeError, instead of the native build's "OutOfMemory" error.
extern "C" void* __cxa_allocate_exception(unsigned long /*size*/) { __builtin_trap(); }
extern "C" void __cxa_throw(void*, void*, void (*)(void*)) { __builtin_trap(); }
