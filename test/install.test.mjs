// The build from source and its checks, without a package manager: the known-answer check that a
// binary must pass, the build command (`npx korvane-sig build`): the tools it needs, the record of
// what it built, and the checks on the blst sources. Which build the package then loads is in
// test/loader.test.mjs; the real installs (npm, pnpm, yarn, from the packed tarball) are in
// scripts/ci/test-pack.sh.
import assert from 'node:assert/strict';
import { execFile, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { BLST_MANIFEST, blstTreeProblem } from '../scripts/install/blst-files.mjs';
import knownAnswerModule from '../scripts/install/known-answer.cjs';

const { digest } = knownAnswerModule;

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
// What is tested here is the install's JavaScript and the processes it starts, as users run them:
// with the release build of the add-on and no sanitizer runtime, also in the sanitizer run (whose
// add-on loads only with that runtime preloaded, into every child, compilers included).
const addonPath = path.join(root, 'build', 'Release', 'korvane_sig.node');
for (const name of ['LD_PRELOAD', 'KORVANE_SIG_TEST_ADDON', 'KORVANE_SIG_TEST_SANITIZED'])
  delete process.env[name];
const knownAnswer = path.join(root, 'scripts', 'install', 'known-answer.cjs');

function tempDir(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'korvane-sig-install-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

function run(args, options = {}) {
  return spawnSync(process.execPath, args, { encoding: 'utf8', timeout: 120_000, ...options });
}

// The same, in parallel with other runs: { status, stdout, stderr }.
async function runAsync(args, options = {}) {
  try {
    const { stdout, stderr } = await promisify(execFile)(process.execPath, args, {
      timeout: 120_000,
      ...options,
    });
    return { status: 0, stdout, stderr };
  } catch (err) {
    return { status: err.code, signal: err.signal, stdout: err.stdout, stderr: err.stderr };
  }
}

// What an earlier source build that broke off can leave: the start of a real binary, which kills
// the process that loads it (SIGBUS).
function writeTruncated(file) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, fs.readFileSync(addonPath).subarray(0, 4096));
}

test('the known-answer check passes the real add-on and refuses anything else', async (t) => {
  const good = run([knownAnswer, addonPath]);
  assert.equal(good.status, 0, good.stderr);

  const dir = tempDir(t);
  const notElf = path.join(dir, 'korvane_sig.node');
  fs.writeFileSync(notElf, 'not a shared object');
  const truncated = path.join(dir, 'truncated', 'korvane_sig.node');
  writeTruncated(truncated);
  // Modules that load and answer wrongly, each the real add-on with one thing changed; and modules
  // that end the process or never finish while they load.
  const standIns = {
    'constant-signer.js': `SecretKey: { fromBytes: () => ({
       sign: () => ({ toBytes: () => new Uint8Array(96) }), toPublicKey: () => null }) }`,
    'always-true-batch.js': 'verifyMultipleAggregateSignatures: () => true',
    // The sets added up without weights: a signature moved to another set goes unnoticed.
    'unweighted-batch.js': `verifyMultipleAggregateSignatures: (sets) => real.aggregateVerify(
       sets.map((s) => s.msg), sets.map((s) => s.pk), real.aggregateSignatures(sets.map((s) => s.sig)))`,
    'batch-answer-finder.js': `verifyMultipleAggregateSignaturesEach: (sets, k, s) =>
       sets.map(() => real.verifyMultipleAggregateSignatures(sets, k, s))`,
    'shortcut-finder.js': `verifyMultipleAggregateSignaturesEach: (sets, k, s) =>
       k && s ? sets.map(() => true) : real.verifyMultipleAggregateSignaturesEach(sets, k, s)`,
  };
  for (const [name, change] of Object.entries(standIns)) {
    fs.writeFileSync(
      path.join(dir, name),
      `const real = require(${JSON.stringify(addonPath)}); module.exports = { ...real, ${change} };`,
    );
  }
  fs.writeFileSync(path.join(dir, 'exits.js'), 'process.exit(0);');
  fs.writeFileSync(path.join(dir, 'hangs.js'), 'for (;;);');

  const cases = [
    [notElf, /invalid ELF header|file too short/],
    [truncated, /killed by SIG(BUS|SEGV)/],
    ['constant-signer.js', /signed known message 0 as 0{192}, expected b23c46be/],
    ['always-true-batch.js', /batch verification accepted two sets with their signatures swapped/],
    ['unweighted-batch.js', /batch verification accepted two sets with their signatures swapped/],
    [
      'batch-answer-finder.js',
      /finder \(subgroup checks false\) answered \[false,false,false\], expected \[false,false,true\]/,
    ],
    [
      'shortcut-finder.js',
      /finder \(subgroup checks true\) answered \[true,true,true\], expected \[true,true,false\]/,
    ],
    ['exits.js', /the process ended with status 0 before the checks were done/],
    ['hangs.js', /it did not finish its checks within 2000 ms/, ['--timeout', '2000']],
    ['missing.node', /Cannot find module/],
  ];
  const results = await Promise.all(
    cases.map(([file, , options = []]) =>
      runAsync([knownAnswer, ...options, path.resolve(dir, file)]),
    ),
  );
  cases.forEach(([file, reason], i) => {
    assert.equal(results[i].status, 1, file);
    assert.match(results[i].stderr, reason, file);
  });
});

// An installed package as the tarball lays it out (no .git), in a temporary folder.
function installedCopy(t) {
  const dir = path.join(tempDir(t), 'korvane-sig');
  for (const rel of ['index.js', 'package.json', 'scripts/install', 'deps/node-api', 'deps/blst']) {
    fs.cpSync(path.join(root, rel), path.join(dir, rel), { recursive: true });
  }
  return dir;
}

test('an installed package never fetches: changed blst sources stop the build', (t) => {
  const pkg = installedCopy(t);
  fs.appendFileSync(path.join(pkg, 'deps', 'blst', 'src', 'server.c'), '\n/* changed */\n');
  // The build tools are looked up first; stand-ins that must never run make this independent of
  // what the machine has installed.
  const tools = path.join(tempDir(t), 'tools');
  fs.mkdirSync(tools);
  for (const tool of ['cmake', 'cc', 'c++', 'make']) {
    fs.writeFileSync(path.join(tools, tool), `#!/bin/sh\necho "${tool} ran" >&2\nexit 1\n`, {
      mode: 0o755,
    });
  }
  const r = run([path.join(pkg, 'scripts', 'install', 'build.mjs')], {
    env: {
      ...process.env,
      PATH: `${tools}${path.delimiter}${process.env.PATH}`,
      CC: '',
      CXX: '',
      KORVANE_SIG_FETCHING_BLST: '',
      npm_config_registry: 'http://127.0.0.1:9/',
    },
  });
  assert.equal(r.status, 1);
  assert.match(
    r.stderr,
    /the package's own blst sources are unusable \(.* does not match its manifest: 1 missing or changed \(src\/server\.c\)\)/,
  );
  assert.doesNotMatch(r.stdout + r.stderr, /fetching| ran/);
});

test('the blst manifest notices a changed, missing or added file', (t) => {
  const dir = path.join(tempDir(t), 'blst');
  fs.cpSync(path.join(root, 'deps', 'blst'), dir, { recursive: true });
  assert.equal(blstTreeProblem(dir), null);
  const manifest = JSON.parse(fs.readFileSync(path.join(dir, BLST_MANIFEST), 'utf8'));
  assert.equal(blstTreeProblem(dir, 'sha512-other') !== null, true);
  assert.equal(blstTreeProblem(dir, manifest.integrity), null);

  fs.writeFileSync(path.join(dir, 'bindings', 'blst.h'), '');
  assert.match(blstTreeProblem(dir), /1 missing or changed \(bindings\/blst\.h\)/);
  fs.cpSync(
    path.join(root, 'deps', 'blst', 'bindings', 'blst.h'),
    path.join(dir, 'bindings', 'blst.h'),
  );
  fs.rmSync(path.join(dir, 'LICENSE'));
  assert.match(blstTreeProblem(dir), /1 missing or changed \(LICENSE\)/);
  fs.cpSync(path.join(root, 'deps', 'blst', 'LICENSE'), path.join(dir, 'LICENSE'));
  fs.writeFileSync(path.join(dir, 'src', 'extra.c'), 'int x;');
  assert.match(blstTreeProblem(dir), /1 not in the manifest \(src\/extra\.c\)/);
});

test('a fetch refuses to run inside another one', (t) => {
  const dir = path.join(tempDir(t), 'blst');
  const r = run(
    [
      '--input-type=module',
      '-e',
      `import { fetchBlst } from ${JSON.stringify(path.join(root, 'scripts', 'dev', 'fetch-blst.mjs'))};
       await fetchBlst(${JSON.stringify(dir)});`,
    ],
    { env: { ...process.env, KORVANE_SIG_FETCHING_BLST: '1' } },
  );
  assert.notEqual(r.status, 0);
  assert.match(
    r.stderr,
    /refusing to fetch blst again: a fetch is already running in a parent process/,
  );
  assert.equal(fs.existsSync(dir), false);
});

/**
 * A folder of stand-ins for the build tools, as Node.js scripts (they run where there is no shell:
 * the Debian root of the Node.js 24 suite has none). cmake's build step leaves the file that
 * $BUILT_ADDON names as the add-on and prints the generator it was given; the others fail if run.
 */
function standIns(dir, tools) {
  fs.mkdirSync(dir, { recursive: true });
  fs.symlinkSync(process.execPath, path.join(dir, 'node'));
  const bodies = {
    cmake: `const fs = require('node:fs');
      const [first, dir] = process.argv.slice(2);
      if (first === '--build') {
        fs.mkdirSync(dir + '/Release', { recursive: true });
        fs.copyFileSync(process.env.BUILT_ADDON, dir + '/Release/korvane_sig.node');
      } else console.log('generator: ' + (process.env.CMAKE_GENERATOR || 'default'));`,
  };
  for (const tool of tools) {
    fs.writeFileSync(
      path.join(dir, tool),
      `#!${process.execPath}\n${bodies[tool] ?? 'process.exit(1);'}\n`,
      { mode: 0o755 },
    );
  }
  return dir;
}

// `npx korvane-sig build` runs this: the package's command.
const buildCommand = (pkg) => [path.join(pkg, 'scripts', 'install', 'cli.mjs'), 'build'];

test('the build names every tool it lacks before it starts', async (t) => {
  const pkg = installedCopy(t);
  const base = path.dirname(pkg);
  const cases = [
    [
      [],
      'cannot build from source: missing CMake 3.15 or newer (looked for `cmake` on PATH); a C compiler (looked for `cc`, `gcc`, `clang` on PATH); a C++20 compiler (looked for `c++`, `g++`, `clang++` on PATH); make or Ninja (looked for `make`, `gmake`, `ninja` on PATH). Install them (Debian/Ubuntu: `apt-get install cmake build-essential`; Alpine: `apk add cmake build-base`; macOS',
    ],
    [
      ['cmake', 'gcc', 'make'],
      'missing a C++20 compiler (looked for `c++`, `g++`, `clang++` on PATH). Install it (',
    ],
    [
      ['cc', 'c++', 'ninja'],
      'missing CMake 3.15 or newer (looked for `cmake` on PATH). Install it (',
    ],
  ];
  const results = await Promise.all(
    cases.map(([tools], i) =>
      runAsync(buildCommand(pkg), {
        env: { PATH: standIns(path.join(base, `tools-${i}`), tools), HOME: os.homedir() },
      }),
    ),
  );
  cases.forEach(([tools, message], i) => {
    assert.equal(results[i].status, 1, tools.join());
    assert.ok(results[i].stderr.includes(message), `${tools.join()}: ${results[i].stderr}`);
  });
  assert.equal(fs.existsSync(path.join(pkg, 'build')), false, 'nothing was built');

  // With Ninja and without make, CMake is told to use Ninja.
  const ninja = standIns(path.join(base, 'ninja-only'), ['cmake', 'cc', 'c++', 'ninja']);
  const r = run(buildCommand(pkg), {
    env: { PATH: ninja, HOME: os.homedir(), BUILT_ADDON: addonPath, CMAKE_GENERATOR: '' },
  });
  assert.equal(r.status, 0, r.stderr);
  assert.match(r.stdout, /generator: Ninja/);
});

test('a build from source is used only once it passes the check', (t) => {
  const pkg = installedCopy(t);
  const tools = standIns(path.join(path.dirname(pkg), 'tools'), ['cmake', 'cc', 'c++', 'make']);
  const build = (builtAddon) =>
    run(buildCommand(pkg), {
      env: {
        ...process.env,
        PATH: `${tools}${path.delimiter}${process.env.PATH}`,
        CC: '',
        CXX: '',
        BUILT_ADDON: builtAddon,
      },
    });
  const record = () => path.join(pkg, 'checked-addon.json');

  const broken = path.join(path.dirname(pkg), 'broken.node');
  writeTruncated(broken);
  const refused = build(broken);
  assert.equal(refused.status, 1);
  assert.match(
    refused.stderr,
    /the add-on built from source failed its known-answer check \(it was killed/,
  );
  assert.equal(fs.existsSync(record()), false);

  const passed = build(addonPath);
  assert.equal(passed.status, 0, passed.stderr);
  assert.match(
    passed.stdout,
    /built build\/Release\/korvane_sig\.node; it passed its known-answer check/,
  );
  const recorded = JSON.parse(fs.readFileSync(record(), 'utf8'));
  assert.deepEqual(Object.keys(recorded), ['build/Release/korvane_sig.node']);
  assert.equal(recorded['build/Release/korvane_sig.node'].sha256, digest(addonPath).sha256);
});
