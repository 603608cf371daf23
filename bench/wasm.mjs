// korvane-sig's WebAssembly build against bls-eth-wasm and @noble/curves in Node.js: sign, verify,
// fastAggregateVerify of 128 keys and batch verification of 128 sets (bench/wasm-ops.mjs), the
// median of timed samples after a warm-up. The native add-on is run too, for scale.
//   node bench/wasm.mjs [file.wasm] [--quick] [--json]
// --json prints one JSON line ({ host, results }) after the table (bench/run.mjs reads it).
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { compare, tableRows } from './wasm-ops.mjs';

const require = createRequire(import.meta.url);
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const args = process.argv.slice(2);
const file = args.find((a) => !a.startsWith('--')) || path.join(root, 'wasm', 'korvane_sig.wasm');
const blsEth = require('bls-eth-wasm');
await blsEth.init(blsEth.BLS12_381);
const { bls12_381 } = await import('@noble/curves/bls12-381.js');

const results = compare(
  {
    ours: require('../wasm.js').loadWasm(file),
    blsEth,
    bls12_381,
    extra: { 'korvane-sig native': require('../index.js') },
  },
  { now: () => performance.now(), quick: args.includes('--quick') },
);
const host = `Node.js ${process.version}`;
console.log(`${host}, ${path.relative(root, file)}`);
console.table(tableRows(results));
if (args.includes('--json')) console.log(JSON.stringify({ host, results }));
