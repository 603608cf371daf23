// Browser entry (the "browser" export condition): the WebAssembly build, wasm/korvane_sig.wasm,
// fetched beside this file and instantiated once, at import (top-level await), with the same named
// exports as index.mjs. One thread: the async functions do their work on the calling thread, then
// return a promise that settles later (see docs/browser.md).
import { instantiate } from './wasm/runtime.mjs';

// This form (a literal path relative to import.meta.url) is also the one bundlers recognise as an
// asset to copy beside their output.
const wasmUrl = new URL('./wasm/korvane_sig.wasm', import.meta.url);

async function compile(url) {
  const response = await fetch(url);
  if (!response.ok)
    throw new Error(`korvane-sig: cannot fetch ${url}: ${response.status} ${response.statusText}`);
  // compileStreaming refuses a response without this type; such servers get the buffered path.
  const type = (response.headers.get('content-type') || '').split(';')[0].trim().toLowerCase();
  if (type === 'application/wasm' && typeof WebAssembly.compileStreaming === 'function')
    return WebAssembly.compileStreaming(response);
  return WebAssembly.compile(await response.arrayBuffer());
}

const bls = instantiate(await compile(wasmUrl), (bytes) =>
  globalThis.crypto.getRandomValues(bytes),
);

export const {
  SECRET_KEY_LENGTH,
  PUBLIC_KEY_LENGTH_COMPRESSED,
  PUBLIC_KEY_LENGTH_UNCOMPRESSED,
  SIGNATURE_LENGTH_COMPRESSED,
  SIGNATURE_LENGTH_UNCOMPRESSED,
  aggregatePublicKeys,
  aggregateSignatures,
  aggregateSerializedPublicKeys,
  aggregateSerializedSignatures,
  aggregateWithRandomness,
  asyncAggregateWithRandomness,
  verify,
  aggregateVerify,
  fastAggregateVerify,
  verifyMultipleAggregateSignatures,
  SecretKey,
  PublicKey,
  Signature,
  AsyncAggregateWithRandomness,
  asyncVerify,
  asyncAggregateVerify,
  asyncFastAggregateVerify,
  asyncVerifyMultipleAggregateSignatures,
  verifyMultipleAggregateSignaturesEach,
  asyncVerifyMultipleAggregateSignaturesEach,
  secretKeyShare,
  publicKeyShare,
  recoverSignature,
  recoverPublicKey,
  recoverSecretKey,
  popVerify,
} = bls;

/** Which build answers: 'wasm' here; the Node.js entry says which one it loaded. */
export const runtime = 'wasm';
bls.runtime = runtime;

export default bls;
