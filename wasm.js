// The WebAssembly build (build-wasm/korvane_sig.wasm, made by scripts/release/build-wasm.sh)
// loaded in Node.js through emnapi's Node-API and node:wasi: the same exports as the native
// add-on. One thread: the async functions run their work on the calling thread before they return
// their promise.

const fs = require('node:fs');
const path = require('node:path');
const { WASI } = require('node:wasi');
const { instantiateNapiModuleSync } = require('@emnapi/core');
const { getDefaultContext } = require('@emnapi/runtime');

function loadWasm(file = path.join(__dirname, 'build-wasm', 'korvane_sig.wasm')) {
  const wasi = new WASI({ version: 'preview1', returnOnExit: true });
  const { napiModule } = instantiateNapiModuleSync(fs.readFileSync(file), {
    wasi,
    context: getDefaultContext(),
    overwriteImports(imports) {
      imports.env = { ...imports.env, ...imports.napi, ...imports.emnapi };
      return imports;
    },
  });
  return napiModule.exports;
}

module.exports = { loadWasm };
