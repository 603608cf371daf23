// Allocation failures, swept over every exported function and method: in the fault-injection
// build (the sanitizer build is one), each operation runs in a child process of its own,
// fixtures/out-of-memory.mjs, where the n-th allocation of its call fails for n = 1, 2, … up to
// the call's last allocation, then every allocation from the n-th on. Every call must end with the
// right answer or an Error coded "GenericFailure" with the message "Out of memory", never an
// abort; the next call must succeed; and under the sanitizer build the child must exit with no
// leak reported.
import assert from 'node:assert/strict';
import { execFile, spawnSync } from 'node:child_process';
import { promisify } from 'node:util';
import { fileURLToPath } from 'node:url';
import { test } from 'node:test';
import bls, { wasmPath } from './common/load.mjs';

const child = fileURLToPath(new URL('./fixtures/out-of-memory.mjs', import.meta.url));
const skip =
  typeof bls.failAllocations === 'function'
    ? false
    : 'allocations fail on demand only in the fault-injection build (npm run test:sanitize)';

const run = (args) =>
  spawnSync(process.execPath, [child, ...args], {
    encoding: 'utf8',
    env: process.env,
    timeout: 300_000,
  });

const operations = skip ? [] : JSON.parse(run(['--list']).stdout);

test('every exported function and method is swept', { skip }, () => {
  const surface = [
    ...Object.keys(bls).filter(
      (k) => typeof bls[k] === 'function' && /^[a-z]/.test(k) && k !== 'failAllocations',
    ),
    ...['SecretKey', 'PublicKey', 'Signature'].flatMap((c) => [
      ...Object.getOwnPropertyNames(bls[c])
        .filter((k) => typeof bls[c][k] === 'function')
        .map((k) => `${c}.${k}`),
      ...Object.getOwnPropertyNames(bls[c].prototype)
        .filter((k) => k !== 'constructor')
        .map((k) => `${c[0].toLowerCase()}${c.slice(1)}.${k}`),
    ]),
  ];
  assert.deepEqual(
    surface.filter((name) => !operations.includes(name)),
    [],
  );
});

for (const name of operations) {
  test(`out of memory: ${name}`, { skip }, (t) => {
    const result = run([name]);
    assert.equal(result.signal, null, `${name}: killed by ${result.signal}\n${result.stderr}`);
    assert.equal(result.status, 0, `${name}: exit ${result.status}\n${result.stderr}`);
    const summary = JSON.parse(result.stdout.trim().split('\n').pop());
    t.diagnostic(JSON.stringify(summary));
    // An operation that allocates nothing of its own (a validity check) has nothing to fail.
    if (summary.allocations?.transient !== 0) {
      assert.ok(summary.failures > 0, `${name}: no allocation failure reached JavaScript`);
    }
  });
}

test('a pool whose threads could not all start at first starts the rest later', {
  skip,
}, async () => {
  const start = async (n) => {
    const { stdout } = await promisify(execFile)(
      process.execPath,
      [child, '--pool-start', String(n)],
      {
        env: process.env,
        timeout: 120_000,
      },
    );
    return JSON.parse(stdout.trim().split('\n').pop());
  };
  const control = await start(0);
  assert.deepEqual([control.first, control.later], [true, [true, true]]);
  // Each allocation of the first call failing in turn, a few processes at a time.
  const outcomes = [];
  for (let n = 1; n <= control.made; n += 4) {
    const batch = [n, n + 1, n + 2, n + 3].filter((k) => k <= control.made);
    outcomes.push(...(await Promise.all(batch.map(async (k) => [k, await start(k)]))));
  }
  for (const [n, run] of outcomes) {
    assert.ok(
      run.first === true || run.first === 'GenericFailure Out of memory',
      `n=${n}: ${run.first}`,
    );
    assert.deepEqual(run.later, [true, true], `n=${n}`);
    assert.equal(
      run.threads,
      control.threads,
      `n=${n}: ${run.threads} threads, ${control.threads} without a failure`,
    );
  }
});

// The WebAssembly build cannot throw: when its memory cannot grow, a call must fail (refused as
// out of memory, or ended with a trap), never answer as if its data were there. Run in a child
// (fixtures/wasm-out-of-memory.mjs), since an instance that trapped is not used again.
test('WebAssembly build: with its memory used up, calls fail instead of answering', {
  skip: wasmPath ? false : 'the native build is swept by the fault-injection build above',
}, () => {
  const fixture = fileURLToPath(new URL('./fixtures/wasm-out-of-memory.mjs', import.meta.url));
  const result = spawnSync(process.execPath, [fixture, wasmPath], {
    encoding: 'utf8',
    timeout: 120_000,
  });
  assert.equal(result.status, 0, result.stderr);
  const report = JSON.parse(result.stdout);
  assert.deepEqual(report.before, [true, false, true]);
  const failed = /^(GenericFailure: Out of memory|RuntimeError: .+)$/;
  // With a little memory left, each call gives its answer or fails; never another answer.
  report.partly.forEach((outcome, i) => {
    if (outcome !== report.before[i]) assert.match(String(outcome), failed);
  });
  assert.equal(report.exhausted.length, 3);
  for (const outcome of report.exhausted) assert.match(String(outcome), failed);
});
