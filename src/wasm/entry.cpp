// What the WebAssembly build (scripts/release/build-wasm.sh) adds to the add-on's sources: the
// entry that emnapi calls, and what the C++ runtime for wasm32-wasi lacks.
#include <node_api.h>

#include <new>

extern "C" napi_value napi_register_module_v1(napi_env env, napi_value exports);

namespace {

// libc++ built without exceptions has operator new return a null pointer when memory cannot
// grow, unless a new-handler is set; nothing in the add-on expects that, and a null pointer is a
// valid address here (no fault), so the call would go on over wrong memory. The handler ends the
// instance instead.
[[noreturn]] void out_of_memory() { __builtin_trap(); }

}  // namespace

// emnapi looks for this name, where Node.js looks for napi_register_module_v1.
extern "C" __attribute__((visibility("default"))) napi_value napi_register_wasm_v1(
    napi_env env, napi_value exports) {
  std::set_new_handler(out_of_memory);
  return napi_register_module_v1(env, exports);
}

extern "C" __attribute__((visibility("default"))) int32_t node_api_module_get_api_version_v1() {
  return NAPI_VERSION;
}

// clang 14 has no exception handling for wasm32-wasi and Debian's libc++abi for it has no
// exception runtime: `catch` clauses compile to nothing, and a throw ends the instance with a
// trap, as running out of memory does (above): JavaScript sees a WebAssembly.RuntimeError instead
// of the native build's "Out of memory" error, and the instance cannot be used any more. (A byte
// array that emnapi has no memory to copy in is refused with "Out of memory" before that.)
extern "C" void* __cxa_allocate_exception(unsigned long /*size*/) { __builtin_trap(); }
extern "C" void __cxa_throw(void*, void*, void (*)(void*)) { __builtin_trap(); }
