// The JavaScript half of the WebAssembly build: instantiates wasm/korvane_sig.wasm with emnapi's
// Node-API in JavaScript on any host (Node.js, Deno, Bun, a browser). The module's one system call,
// random_get, is answered by the getRandomValues the caller passes in (node:crypto's, or the Web
// Crypto API's in a browser), so no WASI implementation is needed. Bundled with emnapi by
// scripts/release/build-wasm.sh into wasm/runtime.cjs and wasm/runtime.mjs.
import { instantiateNapiModuleSync } from '@emnapi/core';
import { getDefaultContext } from '@emnapi/runtime';

const WASI_ESUCCESS = 0;
const WASI_EIO = 29;
// The most bytes getRandomValues fills in one call.
const RANDOM_CHUNK = 65536;

/**
 * Instantiates the compiled module `module` (a WebAssembly.Module) and returns the add-on's
 * exports; `getRandomValues(Uint8Array)` fills a byte array with cryptographically secure bytes.
 */
export function instantiate(module, getRandomValues) {
  let memory;
  const wasi_snapshot_preview1 = {
    random_get(ptr, len) {
      try {
        const bytes = new Uint8Array(memory.buffer, ptr >>> 0, len >>> 0);
        for (let at = 0; at < bytes.length; at += RANDOM_CHUNK) {
          getRandomValues(bytes.subarray(at, at + RANDOM_CHUNK));
        }
        return WASI_ESUCCESS;
      } catch {
        return WASI_EIO;
      }
    },
  };
  const { napiModule } = instantiateNapiModuleSync(module, {
    context: getDefaultContext(),
    overwriteImports: (imports) => ({ ...imports, wasi_snapshot_preview1 }),
    // A reactor: its static constructors run once, before the add-on registers.
    beforeInit({ instance }) {
      memory = instance.exports.memory;
      instance.exports._initialize();
    },
  });
  return napiModule.exports;
}
