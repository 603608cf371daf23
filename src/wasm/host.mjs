// Instantiates korvane_sig.wasm on any host with WebAssembly (Node.js, Deno, Bun, browsers) through
// emnapi's Node-API in JavaScript. The module's one system call, random_get, is answered by the
// host's getRandomValues (Web Crypto), which fills at most 65536 bytes a call.
import { instantiateNapiModuleSync } from '@emnapi/core';
import { getDefaultContext } from '@emnapi/runtime';

const ERRNO_SUCCESS = 0;
const ERRNO_IO = 29;
const RANDOM_CHUNK = 65536;

/**
 * @param {WebAssembly.Module} module the compiled korvane_sig.wasm
 * @param {(bytes: Uint8Array) => Uint8Array} getRandomValues the host's crypto.getRandomValues
 * @returns the add-on's exports
 */
export function instantiate(module, getRandomValues) {
  let memory;
  const wasi = {
    random_get(ptr, len) {
      try {
        const bytes = new Uint8Array(memory.buffer, ptr >>> 0, len >>> 0);
        for (let at = 0; at < bytes.length; at += RANDOM_CHUNK) {
          getRandomValues(bytes.subarray(at, at + RANDOM_CHUNK));
        }
        return ERRNO_SUCCESS;
      } catch {
        return ERRNO_IO;
      }
    },
  };
  const { napiModule } = instantiateNapiModuleSync(module, {
    context: getDefaultContext(),
    overwriteImports(imports) {
      imports.wasi_snapshot_preview1 = wasi;
      return imports;
    },
    beforeInit({ instance }) {
      memory = instance.exports.memory;
      instance.exports._initialize();
    },
  });
  return napiModule.exports;
}
