// Instantiates wasm/korvane_sig.wasm on any JavaScript host and returns the add-on's exports.
// emnapi provides Node-API in JavaScript; the module's one system call, random_get, is answered
// by the host's getRandomValues (node:crypto's, or globalThis.crypto's), passed in by the caller.
import { instantiateNapiModuleSync } from '@emnapi/core';
import { getDefaultContext } from '@emnapi/runtime';

// getRandomValues fills at most 65536 bytes per call.
const RANDOM_CHUNK = 65536;
const WASI_ESUCCESS = 0;
// What the module is told when the host's random source fails (an I/O error): it stops there,
// as the native add-on does when the operating system's source fails.
const WASI_EIO = 29;

/**
 * The exports of the add-on in `module` (a compiled WebAssembly.Module). `onInstance`, for tests,
 * is called with the WebAssembly instance before the add-on registers.
 */
export function instantiate(module, getRandomValues, onInstance) {
  let memory;
  const { napiModule } = instantiateNapiModuleSync(module, {
    context: getDefaultContext(),
    overwriteImports(imports) {
      imports.wasi_snapshot_preview1 = {
        random_get(pointer, length) {
          try {
            const bytes = new Uint8Array(memory.buffer, pointer >>> 0, length >>> 0);
            for (let i = 0; i < bytes.length; i += RANDOM_CHUNK) {
              getRandomValues(bytes.subarray(i, i + RANDOM_CHUNK));
            }
            return WASI_ESUCCESS;
          } catch {
            // An exception must not unwind through the module's frames.
            return WASI_EIO;
          }
        },
      };
      return imports;
    },
    beforeInit({ instance }) {
      memory = instance.exports.memory;
      onInstance?.(instance);
      // A reactor: its C and C++ constructors run here, before the module registers itself.
      instance.exports._initialize();
    },
  });
  return napiModule.exports;
}
