// The native test programs in test/native/: the multi-scalar routine against plain sums with
// chosen scalars, batch verification's two methods against each other and the sets' validity,
// the pool's fan-out, its queue memory under sustained load, and the secret paths under
// valgrind's memcheck with the secrets marked undefined. They are built here with
// CMake (without the add-on) and each run as a child process; a failing check exits non-zero.
// They do not involve Node.js, so a run of the suite under another Node.js in a root without a
// compiler (scripts/ci/test-node-matrix.sh) skips them by setting KORVANE_SIG_SKIP_NATIVE_PROGRAMS to
// its reason; the suite on the host always runs them.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import path from 'node:path';
import { before, test } from 'node:test';
import { sanitized } from './common/load.mjs';

const root = fileURLToPath(new URL('..', import.meta.url));
const build = path.join(root, sanitized ? 'build-native-sanitize' : 'build-native');

// Without the sanitizer runtime that the suite may preload into node: the compilers and the
// programs must not get it (the sanitized programs link their own).
const env = { ...process.env };
delete env.LD_PRELOAD;

function run(command, args) {
  const result = spawnSync(command, args, { encoding: 'utf8', timeout: 600_000, env });
  assert.equal(result.error, undefined, `${command}: ${result.error}`);
  assert.equal(result.signal, null, `${command} killed by ${result.signal}\n${result.stderr}`);
  assert.equal(
    result.status,
    0,
    `${command} ${args.join(' ')}\n${result.stdout}\n${result.stderr}`,
  );
  return result;
}

const skip = process.env.KORVANE_SIG_SKIP_NATIVE_PROGRAMS
  ? `the C++ test programs are not run here: ${process.env.KORVANE_SIG_SKIP_NATIVE_PROGRAMS}`
  : false;

// The constant-time check needs valgrind (its headers too, which come with it); .ci/run installs
// it when it is missing, so CI always runs the check. The program is never built with the
// sanitizers (valgrind cannot run them): the sanitizer suite runs it too, built without
// optimisation there.
const valgrindMissing =
  spawnSync('valgrind', ['--version'], { env }).status !== 0 &&
  'valgrind is not installed (Debian: apt-get install valgrind)';
const memcheck = [
  '--tool=memcheck',
  '--error-exitcode=99',
  '--track-origins=yes',
  `--suppressions=${path.join(root, 'test', 'native', 'constant_time.supp')}`,
];

before(() => {
  if (skip) return;
  run('cmake', ['-S', root, '--preset', sanitized ? 'native-tests-sanitize' : 'native-tests']);
  const targets = [
    'msm-test',
    'pool-test',
    'batch-test',
    ...(valgrindMissing ? [] : ['constant-time-test']),
  ];
  run('cmake', ['--build', build, '--parallel', '--target', ...targets]);
});

test('multi-scalar sums equal plain sums for every size, identity position and cut', {
  skip,
}, () => {
  const { stdout } = run(path.join(build, 'msm-test'), []);
  assert.match(stdout, /all checks passed/);
});

test('batch verification: grouping by message, and both methods against seeded random batches', {
  skip,
}, () => {
  const { stdout } = run(path.join(build, 'batch-test'), []);
  assert.match(stdout, /all checks passed/);
});

// The batch program again on pools of one and two threads: its answers, those with signatures
// outside G2 among them, must not depend on how the pool cuts the work.
const cpus = spawnSync('nproc', [], { encoding: 'utf8' }).stdout?.trim();
for (const processors of ['0', '0,1']) {
  const noTaskset = spawnSync('taskset', ['-c', processors, 'true']).status !== 0;
  test(`batch verification on a pool of ${processors === '0' ? 'one thread' : 'two threads'}`, {
    skip: skip || (noTaskset && `taskset -c ${processors} cannot run here (${cpus} processors)`),
  }, () => {
    const { stdout } = run('taskset', ['-c', processors, path.join(build, 'batch-test')]);
    assert.match(stdout, new RegExp(`pool of ${processors.split(',').length} threads`));
    assert.match(stdout, /all checks passed/);
  });
}

test('pool fan-out: each piece once, a call finishes on its own thread while the pool is blocked, and takes its unstarted jobs back', {
  skip,
}, () => {
  const { stdout } = run(path.join(build, 'pool-test'), ['fan-out']);
  assert.match(stdout, /all checks passed/);
});

test('pool queues hold only pending jobs under sustained load', {
  skip: skip || (sanitized && 'the sanitizer quarantines freed memory'),
}, () => {
  const { stdout } = run(path.join(build, 'pool-test'), []);
  assert.match(stdout, /all checks passed/);
});

test('secret paths: no branch and no memory index depends on a secret key, its hex text or key material', {
  skip: skip || valgrindMissing,
}, () => {
  const { stdout, stderr } = run('valgrind', [...memcheck, path.join(build, 'constant-time-test')]);
  assert.match(stdout, /all checks passed/);
  assert.match(stderr, /ERROR SUMMARY: 0 errors from 0 contexts/);
});

test('the constant-time check fails on a branch or an index on a secret byte', {
  skip: skip || valgrindMissing,
}, () => {
  for (const [mode, report] of [
    ['leak-branch', 'Conditional jump or move depends on uninitialised value'],
    ['leak-index', 'Use of uninitialised value of size 8'],
  ]) {
    const result = spawnSync(
      'valgrind',
      [...memcheck, path.join(build, 'constant-time-test'), mode],
      { encoding: 'utf8', env },
    );
    assert.equal(result.status, 99, `${mode}: valgrind's error exit code\n${result.stderr}`);
    assert.match(result.stderr, new RegExp(`${report}[^]*constant_time_test\\.cpp`), mode);
  }
});
