// Aggregation timings (median of the timed samples, after a warm-up), and the event loop's delay
// while 64 asynchronous blinded aggregations of 128 sets are in flight.
//
//   node bench/aggregate.mjs [--json]
import os from 'node:os';
import { createRequire } from 'node:module';
import { monitorEventLoopDelay } from 'node:perf_hooks';
import { Bench } from 'tinybench';

const require = createRequire(import.meta.url);
const bls = require('../index.js');

const N = 128;
const msg = new TextEncoder().encode('one message for every signer');
const keys = Array.from({ length: N }, (_, i) =>
  bls.SecretKey.fromKeygen(new Uint8Array(32).fill(7), Uint8Array.of(i >> 8, i & 255)),
);
const pks = keys.map((k) => k.toPublicKey());
const sigs = keys.map((k) => k.sign(msg));
const pkBytes = pks.map((p) => p.toBytes());
const sigBytes = sigs.map((s) => s.toBytes());
const sets = pks.map((pk, i) => ({ pk, sig: sigBytes[i] }));

// The same work as measured, checked once: the sums must verify.
if (!bls.verify(msg, bls.aggregatePublicKeys(pks), bls.aggregateSignatures(sigs))) throw new Error('sum');
const blinded = bls.aggregateWithRandomness(sets);
if (!bls.verify(msg, blinded.pk, blinded.sig)) throw new Error('blinded sum');

const bench = new Bench({ time: 1500, warmupTime: 300, warmupIterations: 5, iterations: 10 });
bench
  .add(`aggregatePublicKeys (${N} instances)`, () => bls.aggregatePublicKeys(pks))
  .add(`aggregateSignatures (${N} instances)`, () => bls.aggregateSignatures(sigs))
  .add(`aggregateSerializedPublicKeys (${N} byte strings)`, () => bls.aggregateSerializedPublicKeys(pkBytes))
  .add(`aggregateSerializedSignatures (${N} byte strings)`, () => bls.aggregateSerializedSignatures(sigBytes))
  .add(`aggregateWithRandomness (${N} sets)`, () => bls.aggregateWithRandomness(sets))
  .add(`asyncAggregateWithRandomness (${N} sets)`, () => bls.asyncAggregateWithRandomness(sets));
await bench.run();

const rows = bench.tasks.map((task) => ({
  operation: task.name,
  'median ms': +task.result.latency.p50.toFixed(3),
  'ops/s': Math.round(1000 / task.result.latency.p50),
}));

// Event-loop delay while 64 calls are in flight, sampled every millisecond. Each call decodes its
// 128 signatures in the call itself (everything else runs off the JavaScript thread), so how the
// calls are started matters: one per turn of the loop, as requests arriving from a network would
// start them, or all 64 in one synchronous burst.
async function delayWhileInFlight(startAll) {
  const histogram = monitorEventLoopDelay({ resolution: 1 });
  histogram.enable();
  await new Promise((resolve) => setTimeout(resolve, 20));
  const started = performance.now();
  await Promise.all(await startAll());
  const elapsed = performance.now() - started;
  await new Promise((resolve) => setTimeout(resolve, 20));
  histogram.disable();
  return {
    'total ms': +elapsed.toFixed(1),
    'p50 delay ms': +(histogram.percentile(50) / 1e6).toFixed(2),
    'p99 delay ms': +(histogram.percentile(99) / 1e6).toFixed(2),
    'max delay ms': +(histogram.max / 1e6).toFixed(2),
  };
}
const spread = await delayWhileInFlight(async () => {
  const pending = [];
  for (let i = 0; i < 64; i++) {
    pending.push(bls.asyncAggregateWithRandomness(sets));
    await new Promise((resolve) => setImmediate(resolve));
  }
  return pending;
});
const burst = await delayWhileInFlight(async () =>
  Array.from({ length: 64 }, () => bls.asyncAggregateWithRandomness(sets)),
);
const delay = [
  { 'started': 'one per turn of the loop', ...spread },
  { 'started': 'all 64 in one burst', ...burst },
];

const processors = typeof os.availableParallelism === 'function' ? os.availableParallelism() : os.cpus().length;
if (process.argv.includes('--json')) {
  console.log(JSON.stringify({ processors, rows, delay }));
} else {
  console.log(`korvane-sig aggregation, ${processors} processor(s) available, load average ${os.loadavg().map((l) => l.toFixed(2)).join(' ')}`);
  console.table(rows);
  console.log('event loop while 64 asynchronous aggregations of 128 sets run:');
  console.table(delay);
}
