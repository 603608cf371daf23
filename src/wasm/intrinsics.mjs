// Injected into the WebAssembly runtime's bundle (esbuild --inject, scripts/release/build-wasm.sh):
// every reference of emnapi's JavaScript to the global Promise is bound to the Promise the host had
// when the bundle was loaded, so the promises of the async functions are the host's own even when
// a program later replaces globalThis.Promise, as they are with the native add-on.
const IntrinsicPromise = globalThis.Promise;
export { IntrinsicPromise as Promise };
