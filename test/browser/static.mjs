// The static-served page: korvane-sig imported through the page's import map, without a bundler;
// checks.cjs, a CommonJS file, evaluated with require('assert') answered by ./assert.mjs. Then a
// batch verified in a module Worker that imports the package itself.
import * as bls from 'korvane-sig';
import * as assert from './assert.mjs';
import { run } from './page.mjs';

async function loadChecks() {
  const source = await (await fetch('/test/smoke/checks.cjs')).text();
  const module = { exports: {} };
  const require = (name) => {
    if (name === 'assert') return assert;
    throw new Error(`checks.cjs: no ${name} in a page`);
  };
  new Function('module', 'exports', 'require', source)(module, module.exports, require);
  return module.exports.runChecks;
}

// Serialised sets to the worker, its answer back.
function inWorker(sets) {
  const worker = new Worker(new URL('./worker.mjs', import.meta.url), { type: 'module' });
  return new Promise((resolve, reject) => {
    worker.onmessage = ({ data }) => {
      worker.terminate();
      resolve(data);
    };
    worker.onerror = (event) => reject(new Error(`worker: ${event.message}`));
    worker.postMessage(sets.map((s) => ({ msg: s.msg, pk: s.pk.toBytes(), sig: s.sig.toBytes() })));
  });
}

globalThis.korvanePage = (async () => {
  const summary = await run(bls, await loadChecks(), new URL('/test/vectors/', location.href));
  const sk = bls.SecretKey.fromKeygen(new Uint8Array(32).fill(9));
  const msg = new Uint8Array(32).fill(1);
  const set = { msg, pk: sk.toPublicKey(), sig: sk.sign(msg) };
  summary.worker = {
    good: await inWorker([set]),
    bad: await inWorker([{ ...set, msg: new Uint8Array(32) }]),
  };
  return summary;
})();
