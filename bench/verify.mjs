// Verification throughput: operations per second (median of the timed samples, after a
// warm-up) for verify, aggregateVerify, fastAggregateVerify and batch verification.
//
//   npm run bench                      all processors
//   taskset -c 0 node bench/verify.mjs one processor (the worker pool follows the affinity mask)
//   node bench/verify.mjs --json       one JSON line of results instead of the table
//   node bench/verify.mjs --only=128   only the operations whose name contains "128"
import os from 'node:os';
import { createRequire } from 'node:module';
import { Bench } from 'tinybench';

const require = createRequire(import.meta.url);
const bls = require('../index.js');

const R = 0x73eda753299d7d483339d80809a1d80553bda402fffe5bfeffffffff00000001n;
const keyOf = (i) => bls.SecretKey.fromKeygen(new Uint8Array(32).fill(1), Uint8Array.of(i >> 8, i & 255));
const msgOf = (i) => new TextEncoder().encode(`benchmark message ${i}`);

function signatureSets(n) {
  return Array.from({ length: n }, (_, i) => {
    const sk = keyOf(i);
    const msg = msgOf(i);
    return { msg, pk: sk.toPublicKey(), sig: sk.sign(msg) };
  });
}

// Signatures over one message add up like their keys, which gives aggregates without the
// aggregation functions.
function sameMessageAggregate(n, msg) {
  const keys = Array.from({ length: n }, (_, i) => keyOf(i));
  const sum = keys.reduce((acc, k) => (acc + BigInt(k.toHex())) % R, 0n);
  const aggregate = bls.SecretKey.fromHex(sum.toString(16).padStart(64, '0')).sign(msg);
  return { pks: keys.map((k) => k.toPublicKey()), sig: aggregate };
}

const single = signatureSets(1)[0];
const common = msgOf(0);
const fast = sameMessageAggregate(128, common);
const batches = { 16: signatureSets(16), 128: signatureSets(128), 1024: signatureSets(1024) };
const repeated = Array(128).fill(common);

const check = (name, ok) => {
  if (!ok) throw new Error(`${name} did not verify: the benchmark would measure the wrong work`);
};
check('verify', bls.verify(single.msg, single.pk, single.sig));
check('fastAggregateVerify', bls.fastAggregateVerify(common, fast.pks, fast.sig));
check('aggregateVerify', bls.aggregateVerify(repeated, fast.pks, fast.sig));
for (const [n, sets] of Object.entries(batches)) check(`batch ${n}`, bls.verifyMultipleAggregateSignatures(sets));

const bench = new Bench({ time: 1500, warmupTime: 300, warmupIterations: 5, iterations: 10 });
bench
  .add('verify', () => bls.verify(single.msg, single.pk, single.sig))
  .add('aggregateVerify (128 pairs)', () => bls.aggregateVerify(repeated, fast.pks, fast.sig))
  .add('fastAggregateVerify (128 keys)', () => bls.fastAggregateVerify(common, fast.pks, fast.sig));
for (const [n, sets] of Object.entries(batches)) {
  bench.add(`verifyMultipleAggregateSignatures (${n} sets)`, () => bls.verifyMultipleAggregateSignatures(sets));
}

const only = process.argv.find((a) => a.startsWith('--only='))?.slice('--only='.length);
if (only) for (const task of [...bench.tasks]) if (!task.name.includes(only)) bench.remove(task.name);

await bench.run();

const processors = typeof os.availableParallelism === 'function' ? os.availableParallelism() : os.cpus().length;
const rows = bench.tasks.map((task) => {
  const medianMs = task.result.latency.p50;
  return { operation: task.name, 'median ms': +medianMs.toFixed(3), 'ops/s': Math.round(1000 / medianMs), samples: task.result.latency.samplesCount ?? task.result.latency.samples?.length };
});

if (process.argv.includes('--json')) {
  console.log(JSON.stringify({ processors, rows }));
} else {
  console.log(`korvane-sig verification, ${processors} processor(s) available, load average ${os.loadavg().map((l) => l.toFixed(2)).join(' ')}`);
  console.table(rows);
}
