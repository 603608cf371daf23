// Bounded memory under a long mixed workload, and release of instances that native structures
// (SignatureSet, PkAndSerializedSig, the {pk, sig} result) held. The workload runs in a child
// process started with --expose-gc: see fixtures/memory-mixed.mjs. Then what a loop that never
// lets the event loop turn keeps: see fixtures/memory-sync-loop.mjs.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { before, test } from 'node:test';
import { sanitized, wasmPath } from './common/load.mjs';

// Under the sanitizer build only the collection check runs, so a shorter run does. Every call of
// the WebAssembly build costs 20 to 100 microseconds in emnapi's JavaScript (references, handle
// scopes, collections), so it runs 30 000 iterations with the expensive group every 500th: 45 s,
// with what the results occupy still over 20 times the bound (7.4 KB per iteration).
const ITERATIONS = sanitized ? 20_000 : wasmPath ? 30_000 : 200_000;
const HEAVY_EVERY = wasmPath ? 500 : 100;

// 8 MB. Measured growth is below 1 MB. The headroom covers allocator noise (glibc's per-thread
// arenas for the worker pool and libuv threads, heap pages V8 has not handed back yet). A leak is
// far larger: every iteration makes a SecretKey, a PublicKey, a Signature and an aggregate (plus
// an input instance half the time), each a native value (48 to 208 bytes with malloc's header),
// a wrap reference (~100 bytes) and a registry entry (~40 bytes), i.e. at least ~700 bytes per
// iteration and 140 MB over 200 000 iterations if finalizers did nothing; even a finalizer that
// forgot only the SecretKey's 32-byte scalar and its reference would leave over 20 MB. The child
// also measures what the results occupy when all of them are kept, checked below.
const GROWTH_BOUND = 8 * 1024 * 1024;

let result;
before(() => {
  const child = fileURLToPath(new URL('./fixtures/memory-mixed.mjs', import.meta.url));
  // A fixed young generation: V8 otherwise grows it to 16 MB semispaces in steps while the loop
  // allocates, a one-time ~13 MB of committed heap (heapUsed stays flat) that would look like a
  // leak.
  const run = spawnSync(
    process.execPath,
    [
      '--expose-gc',
      '--min-semi-space-size=2',
      '--max-semi-space-size=2',
      child,
      String(ITERATIONS),
      String(HEAVY_EVERY),
    ],
    // A guard against a hang: the WebAssembly build's run takes 45 s alone, twice that under load.
    { encoding: 'utf8', env: process.env, timeout: 300_000 },
  );
  assert.equal(run.signal, null, `child killed by ${run.signal}\n${run.stderr}`);
  assert.equal(run.status, 0, run.stderr);
  result = JSON.parse(run.stdout);
});

test('rss + external come back within a small bound after a long mixed workload', (t) => {
  // AddressSanitizer quarantines freed memory, so the footprint grows there by design.
  if (sanitized) return t.skip('memory is not measured under the sanitizer build');
  const { iterations, growthBytes, keptPerIteration, seconds } = result;
  const kept = Math.round(keptPerIteration);
  t.diagnostic(
    `grew ${growthBytes} bytes; kept results ${kept} B/iteration; ${seconds.toFixed(1)} s`,
  );
  assert.equal(iterations, ITERATIONS);
  assert.ok(
    growthBytes < GROWTH_BOUND,
    `memory grew by ${growthBytes} bytes over ${iterations} iterations (bound ${GROWTH_BOUND})`,
  );
  // The bound is meaningful only if what the loop makes is much larger than it.
  assert.ok(
    keptPerIteration * iterations > 20 * GROWTH_BOUND,
    `kept results take ${keptPerIteration} bytes per iteration`,
  );
});

test('instances once held by sets and result objects are all collected', (t) => {
  // Covers SignatureSets of verifyMultipleAggregateSignatures, PkAndSerializedSig of both blinded
  // aggregations, their {pk, sig} results, and instances read from sets before a later set failed.
  const { registered, collected, heavy } = result;
  t.diagnostic(`${collected} of ${registered} collected`);
  assert.ok(registered >= heavy * 18, `${registered} instances registered`);
  assert.equal(collected, registered, `${collected} of ${registered} held instances collected`);
});

// Measured with 200 000 SecretKey.fromBytes calls: without yielding, rss grew by 33 MB (about
// 164 B per instance: the native value, its wrap reference, the engine's handle for it), as much
// again after a collection alone, and again with a collection and an await of a settled promise
// every 5 000 calls; letting the loop turn every 5 000 calls, 1.0 to 1.3 MB; after the loop had
// turned once, a synchronous loop reused what the finalizers freed and grew by 0. The bounds:
// 100 B per instance, less than the native value and its wrap reference take (a loop that grew
// less released some of them), and the 8 MB of the test above.
//
// The WebAssembly build's native values live in the module's linear memory, which never shrinks,
// beside emnapi's JavaScript objects for each instance: rss there does not show when a native
// value is freed (measured with 40 000 instances: rss grew by 29 MB with the loop turning every
// 5 000 calls, and the run took 60 s). The scalars show it, so that build runs no rss loops.
const SYNC_COUNT = wasmPath ? 0 : 200_000;
const KEPT_PER_INSTANCE = 100;

test('a loop that never yields keeps the native values and unwiped scalars it drops', (t) => {
  // AddressSanitizer quarantines freed memory, so the footprint grows there by design.
  if (sanitized) return t.skip('memory is not measured under the sanitizer build');
  const child = fileURLToPath(new URL('./fixtures/memory-sync-loop.mjs', import.meta.url));
  const run = spawnSync(process.execPath, ['--expose-gc', child, String(SYNC_COUNT)], {
    encoding: 'utf8',
    env: process.env,
    timeout: 120_000,
  });
  assert.equal(run.signal, null, `child killed by ${run.signal}\n${run.stderr}`);
  assert.equal(run.status, 0, run.stderr);
  const { count, keys, yielding, synchronous, afterCollection, microtasks, afterTurn, scalars } =
    JSON.parse(run.stdout);
  const mb = (bytes) => `${(bytes / 2 ** 20).toFixed(1)} MB`;
  t.diagnostic(
    `rss growth: yielding ${mb(yielding)}, synchronous ${mb(synchronous)}, after a collection ` +
      `${mb(afterCollection)}, microtasks ${mb(microtasks)}, after a turn ${mb(afterTurn)}; ` +
      `copies of a dropped scalar: ${JSON.stringify(scalars)} of ${keys}`,
  );
  assert.equal(count, SYNC_COUNT);
  const kept = count * KEPT_PER_INSTANCE;
  if (wasmPath) t.diagnostic('rss not measured: the WebAssembly build');
  else {
    for (const [name, grown] of Object.entries({ synchronous, afterCollection, microtasks })) {
      assert.ok(grown > kept, `${name}: rss grew by only ${grown} bytes for ${count} instances`);
    }
    for (const [name, grown] of Object.entries({ yielding, afterTurn })) {
      assert.ok(
        grown < GROWTH_BOUND,
        `${name}: rss grew by ${grown} bytes (bound ${GROWTH_BOUND})`,
      );
    }
  }
  if (process.platform !== 'linux') return t.diagnostic('scalars not searched: no /proc/self/mem');
  // Every dropped key's scalar is still in memory after a collection; once the loop turned, the
  // finalizers have wiped them all (what is left is the search's own needle, or a stray copy).
  assert.ok(scalars.afterCollection >= keys * 0.9, `${scalars.afterCollection} copies of ${keys}`);
  assert.ok(scalars.afterTurn < keys / 100, `${scalars.afterTurn} copies left of ${keys}`);
});

// Measured with 60 cycles of 5 000 calls dropped at a worker's termination: rss grew by 9.3 MB
// while each dropped call kept what its promise was settled with (about 33 bytes with malloc's
// header), and by 3.0 to 3.1 MB (allocator and V8 noise; as much with the calls settled) once that
// was freed with the worker's environment.
const TERMINATED_CYCLES = 60;
const CALLS_IN_FLIGHT = 5_000;
const TERMINATED_BOUND = 6 * 1024 * 1024;

test('workers terminated with asynchronous calls in flight leave nothing behind', (t) => {
  if (sanitized) return t.skip('memory is not measured under the sanitizer build');
  if (wasmPath) {
    return t.skip(
      "the WebAssembly build's asynchronous functions finish their work before they return, " +
        'so no call is in flight when a worker ends',
    );
  }
  const child = fileURLToPath(new URL('./fixtures/memory-terminated-workers.mjs', import.meta.url));
  const run = spawnSync(
    process.execPath,
    ['--expose-gc', child, '10', String(TERMINATED_CYCLES), String(CALLS_IN_FLIGHT)],
    { encoding: 'utf8', env: process.env, timeout: 300_000 },
  );
  assert.equal(run.signal, null, `child killed by ${run.signal}\n${run.stderr}`);
  assert.equal(run.status, 0, run.stderr);
  const { before, after } = JSON.parse(run.stdout);
  const growth = after - before;
  t.diagnostic(
    `rss grew by ${growth} bytes over ${TERMINATED_CYCLES * CALLS_IN_FLIGHT} dropped calls`,
  );
  assert.ok(growth < TERMINATED_BOUND, `rss grew by ${growth} bytes (bound ${TERMINATED_BOUND})`);
});
