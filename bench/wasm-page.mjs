// The page of bench/wasm-browser.mjs, bundled by esbuild for the browser: korvane-sig through its
// "browser" export condition, @noble/curves, and bls-eth-wasm from its own browser build (a
// classic script that the page loads first, as globalThis.bls).
import * as ours from 'korvane-sig';
import { bls12_381 } from '@noble/curves/bls12-381.js';
import { compare } from './wasm-ops.mjs';

globalThis.korvanePage = (async () => {
  const blsEth = globalThis.bls;
  await blsEth.init(blsEth.BLS12_381);
  const quick = new URL(location.href).searchParams.has('quick');
  return {
    host: navigator.userAgent.match(/(Headless)?Chrome\/[\d.]+/)?.[0] ?? navigator.userAgent,
    crossOriginIsolated: globalThis.crossOriginIsolated,
    results: compare({ ours, blsEth, bls12_381 }, { now: () => performance.now(), quick }),
  };
})();
