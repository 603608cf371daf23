// The WebAssembly build (wasm/, made by scripts/release/build-wasm.sh) loaded in Node.js, Deno or
// Bun: the same exports as the native add-on. One thread: the async functions run their work on
// the calling thread before they return their promise.

const fs = require('node:fs');
const path = require('node:path');
const { getRandomValues } = require('node:crypto');

// `onInstance`, for tests, is called with the WebAssembly instance (see src/wasm/host.mjs).
function loadWasm(file = path.join(__dirname, 'wasm', 'korvane_sig.wasm'), onInstance) {
  const { instantiate } = require(path.resolve(path.dirname(file), 'runtime.cjs'));
  return instantiate(new WebAssembly.Module(fs.readFileSync(file)), getRandomValues, onInstance);
}

module.exports = { loadWasm };
