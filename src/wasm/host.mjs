// Instantiates wasm/korvane_sig.wasm on any JavaScript host (Node.js, Deno, Bun, a browser) and
// returns the add-on's exports. scripts/release/build-wasm.sh bundles this file with emnapi's
// Node-API in JavaScript into wasm/runtime.cjs and wasm/runtime.mjs.
//
// The module is a WASI reactor whose one system call is random_get (blst's and the engine's
// random scalars): it is answered here by the host's getRandomValues, so no WASI layer is needed.
import { instantiateNapiModuleSync } from '@emnapi/core';
import { createContext } from '@emnapi/runtime';

// getRandomValues fills at most 65536 bytes per call.
const RANDOM_CHUNK = 65536;
const WASI_ESUCCESS = 0;
const WASI_EFAULT = 21;

/**
 * The add-on's exports from a compiled module; getRandomValues is crypto.getRandomValues (bound
 * or free-standing). Synchronous: compile the module first (WebAssembly.compile or
 * compileStreaming where the host limits synchronous compilation).
 */
export function instantiate(module, getRandomValues) {
  if (typeof getRandomValues !== 'function')
    throw new TypeError('instantiate: getRandomValues must be a function');
  let memory = null;
  const random_get = (pointer, length) => {
    const at = pointer >>> 0;
    const size = length >>> 0;
    if (at + size > memory.buffer.byteLength) return WASI_EFAULT;
    for (let done = 0; done < size; done += RANDOM_CHUNK)
      getRandomValues(
        new Uint8Array(memory.buffer, at + done, Math.min(RANDOM_CHUNK, size - done)),
      );
    return WASI_ESUCCESS;
  };
  const { napiModule } = instantiateNapiModuleSync(module, {
    context: createContext(),
    overwriteImports(imports) {
      imports.wasi_snapshot_preview1 = { random_get };
      return imports;
    },
    // A reactor runs its constructors (the C++ statics) in _initialize, before any other call.
    beforeInit({ instance }) {
      memory = instance.exports.memory;
      instance.exports._initialize?.();
    },
  });
  return napiModule.exports;
}
