// A rough side-by-side of the WebAssembly build (build-wasm/korvane_sig.wasm, or the file named
// as the first argument) and bls-eth-wasm in Node.js: sign, verify and a batch of 128 sets, each
// the median of a few timed runs after a warm-up. The native add-on is run too, for scale.
//   node bench/wasm.mjs [file.wasm]
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const require = createRequire(import.meta.url);
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const file = process.argv[2] || path.join(root, 'build-wasm', 'korvane_sig.wasm');
const ours = require('../wasm.js').loadWasm(file);
const native = require('../index.js');
const peer = require('bls-eth-wasm');
await peer.init(peer.BLS12_381);

const N = 128;
const msgs = Array.from({ length: N }, (_, i) => new Uint8Array(32).fill(i + 1));

function median(fn, runs) {
  for (let i = 0; i < 3; i++) fn();
  const times = [];
  for (let i = 0; i < runs; i++) {
    const t = process.hrtime.bigint();
    fn();
    times.push(Number(process.hrtime.bigint() - t) / 1e6);
  }
  times.sort((a, b) => a - b);
  return times[times.length >> 1];
}

function ourOps(bls) {
  const sks = msgs.map((_, i) =>
    bls.SecretKey.fromKeygen(new Uint8Array(32).fill(0x5a), Uint8Array.of(i)),
  );
  const pks = sks.map((sk) => sk.toPublicKey());
  const sigs = sks.map((sk, i) => sk.sign(msgs[i]));
  const sets = sks.map((_, i) => ({ msg: msgs[i], pk: pks[i], sig: sigs[i] }));
  if (!bls.verifyMultipleAggregateSignatures(sets)) throw new Error('batch fails');
  return {
    sign: () => sks[0].sign(msgs[0]),
    verify: () => {
      if (!bls.verify(msgs[0], pks[0], sigs[0])) throw new Error('verify fails');
    },
    batch128: () => {
      if (!bls.verifyMultipleAggregateSignatures(sets)) throw new Error('batch fails');
    },
    keys: sks.map((sk) => sk.toBytes()),
  };
}

const mine = ourOps(ours);
const theirs = (() => {
  const sks = mine.keys.map((b) => {
    const sk = new peer.SecretKey();
    sk.deserialize(b);
    return sk;
  });
  const pks = sks.map((sk) => sk.getPublicKey());
  const sigs = sks.map((sk, i) => sk.sign(msgs[i]));
  return {
    sign: () => sks[0].sign(msgs[0]),
    verify: () => {
      if (!pks[0].verify(sigs[0], msgs[0])) throw new Error('verify fails');
    },
    batch128: () => {
      if (!peer.multiVerify(pks, sigs, msgs)) throw new Error('batch fails');
    },
  };
})();
const nat = ourOps(native);

const rows = [];
for (const [op, runs] of [
  ['sign', 41],
  ['verify', 31],
  ['batch128', 9],
]) {
  const w = median(mine[op], runs);
  const p = median(theirs[op], runs);
  const n = median(nat[op], runs);
  rows.push({
    op,
    'korvane wasm ms': w.toFixed(3),
    'bls-eth-wasm ms': p.toFixed(3),
    'wasm / bls-eth-wasm': (w / p).toFixed(2),
    'native ms': n.toFixed(3),
  });
}
console.table(rows);
