// Threads and load: 8 workers and the main thread run checked mixed operations (verification,
// batch verification, synchronous and asynchronous blinded aggregation, and every asynchronous
// verification function, 27 calls started at once per round in each thread) for 10 seconds while
// one worker a second is terminated mid-work and replaced, and 2 000 asynchronous aggregations
// with 500 asynchronous verifications are in flight at once. The run is a child process
// (fixtures/stress-run.mjs) so that a crash or a hang shows up here as a signal or a timeout
// instead of taking the test runner with it.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { before, test } from 'node:test';
import { wasmPath } from './common/load.mjs';

const SECONDS = 10;
// The run loads the native build's shared pool from nine threads. The WebAssembly build has no
// pool (each worker runs its own single-threaded instance), and its run of 10 s took 59 s on 15
// cores and 196 s on two, its main thread's rounds slipping.
const skip = wasmPath
  ? 'the shared pool under load from many threads: the native build only'
  : false;
let run;
let summary;

before(() => {
  if (skip) return;
  const child = fileURLToPath(new URL('./fixtures/stress-run.mjs', import.meta.url));
  // The child stops its workers itself; a hang inside the add-on would not, hence the hard limit.
  run = spawnSync(process.execPath, [child, String(SECONDS)], {
    encoding: 'utf8',
    env: process.env,
    timeout: 90_000,
    killSignal: 'SIGKILL',
  });
  if (run.status === 0) summary = JSON.parse(run.stdout);
});

test('the run ends by itself: no crash, no hang', { skip }, (t) => {
  assert.equal(run.error?.code, undefined, `child did not finish: ${run.error?.message}`);
  assert.equal(run.signal, null, `child killed by ${run.signal}\n${run.stderr}`);
  assert.equal(run.status, 0, run.stderr);
  t.diagnostic(run.stdout.trim());
});

test('every checked answer is right, on the main thread and in the workers', { skip }, () => {
  assert.ok(summary, 'no summary');
  const { failures, failureCount, workerCounts, mainCounts } = summary;
  assert.deepEqual(failures, [], `${failureCount} wrong answers or worker errors`);
  for (const [who, counts] of [
    ['workers', workerCounts],
    ['main thread', mainCounts],
  ]) {
    for (const [kind, n] of Object.entries(counts)) assert.ok(n > 0, `${who}: ${n} ${kind} checks`);
  }
});

test('a worker is terminated mid-work every second and replaced', { skip }, () => {
  assert.ok(summary, 'no summary');
  const { started, terminated, terminatedWithAsyncInFlight, asyncInFlightAtTermination } = summary;
  // Ticks may slip while the main thread is busy; the run waits for them (up to three times
  // its length), so fewer than this means the ticks stopped.
  assert.ok(terminated >= SECONDS / 2, `${terminated} workers terminated in ${summary.seconds} s`);
  assert.equal(started, 8 + terminated, `${started} workers started for ${terminated} terminated`);
  assert.ok(
    terminatedWithAsyncInFlight > 0,
    `${terminatedWithAsyncInFlight} of ${terminated} terminations hit asynchronous work in flight ` +
      `(${asyncInFlightAtTermination} calls in all)`,
  );
});

test('2 000 asynchronous aggregations and 500 verifications in flight at once all settle correctly', {
  skip,
}, () => {
  assert.ok(summary?.burst, 'the burst did not run');
  const b = summary.burst;
  assert.equal(b.settledBeforeTurn, 0, `${b.settledBeforeTurn} settled before all were started`);
  assert.equal(b.settled, b.count, `${b.settled} of ${b.count} settled`);
  assert.equal(b.wrongCount, 0, `wrong outcomes: ${b.wrong.join('; ')}`);
  assert.deepEqual([b.aggregations, b.verifications], [2_000, 500]);
  assert.equal(
    b.verified,
    b.verifications,
    `${b.verified} of ${b.verifications} verifications answered right`,
  );
  assert.deepEqual(
    [b.valid, b.other],
    [b.kinds.valid, b.kinds.other],
    'every resolved result was kept',
  );
  assert.equal(
    b.validVerify,
    true,
    `the ${b.valid} results of valid sets do not verify as a batch`,
  );
  assert.equal(
    b.otherVerified,
    0,
    `${b.otherVerified} of ${b.other} results with a foreign signature verify`,
  );
});
