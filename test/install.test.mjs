// The install's own decisions, checked without a package manager: the known-answer check that a
// binary must pass, which binary the loader then loads, what the install says when it falls back
// and cannot build, the loader's advice when nothing is installed, and the checks on the blst
// sources. The real installs (npm, pnpm, yarn, from the packed tarball) are in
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

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
// What is tested here is the install's JavaScript and the processes it starts, as users run them:
// with the release build of the add-on and no sanitizer runtime, also in the sanitizer run (whose
// add-on loads only with that runtime preloaded, into every child, compilers included).
const addonPath = path.join(root, 'build', 'Release', 'korvane_sig.node');
for (const name of ['LD_PRELOAD', 'KORVANE_SIG_TEST_ADDON', 'KORVANE_SIG_TEST_SANITIZED'])
  delete process.env[name];
const knownAnswer = path.join(root, 'scripts', 'install', 'known-answer.cjs');
const platform = `${process.platform}-${process.arch}`;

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

function addPrebuilt(pkg) {
  const prebuilt = path.join(pkg, 'prebuilds', platform, 'korvane_sig.node');
  fs.mkdirSync(path.dirname(prebuilt), { recursive: true });
  fs.copyFileSync(addonPath, prebuilt);
  return prebuilt;
}

test('the first install step accepts a passing prebuilt binary and nothing else', async (t) => {
  const pkg = installedCopy(t);
  const step = (env = {}) =>
    runAsync([path.join(pkg, 'scripts', 'install', 'known-answer.cjs'), '--install'], {
      env: { ...process.env, ...env },
    });
  const none = await step();
  assert.deepEqual([none.status, none.stdout, none.stderr], [1, '', '']);
  const prebuilt = addPrebuilt(pkg);
  const good = await step();
  assert.equal(good.status, 0, good.stderr);
  assert.equal(good.stdout, `korvane-sig: using the prebuilt add-on for ${platform}\n`);

  // Only a yes asks for a build from source.
  const settings = [
    ...['1', 'true', 'TRUE', 'yes', ' Yes '].map((value) => [value, 1]),
    ...['', '0', 'false', 'False', 'no', 'NO'].map((value) => [value, 0]),
  ];
  const steps = await Promise.all(
    settings.map(([value]) => step({ KORVANE_SIG_BUILD_FROM_SOURCE: value })),
  );
  settings.forEach(([value, status], i) => {
    assert.equal(steps[i].status, status, `KORVANE_SIG_BUILD_FROM_SOURCE=${JSON.stringify(value)}`);
  });

  fs.mkdirSync(path.join(pkg, '.git'));
  assert.equal((await step()).status, 1, 'a clone builds its own sources');
  fs.rmdirSync(path.join(pkg, '.git'));
  fs.writeFileSync(prebuilt, 'truncated');
  assert.equal((await step()).status, 1);
});

test('an install whose prebuilt binary fails says so, and why, when it then cannot build', (t) => {
  const pkg = installedCopy(t);
  const prebuilt = path.join(pkg, 'prebuilds', platform);
  fs.mkdirSync(prebuilt, { recursive: true });
  fs.writeFileSync(path.join(prebuilt, 'korvane_sig.node'), 'truncated download');
  // A PATH on which node is found but CMake and the compilers are not.
  const bin = path.join(path.dirname(pkg), 'bin');
  fs.mkdirSync(bin);
  fs.symlinkSync(process.execPath, path.join(bin, 'node'));

  const r = run([path.join(pkg, 'scripts', 'install', 'build.mjs'), '--install'], {
    env: { PATH: bin, HOME: os.homedir() },
  });
  assert.equal(r.status, 1);
  assert.match(
    r.stderr,
    new RegExp(
      `the prebuilt add-on for ${platform} was tried and failed its check here \\(.*file too short\\); ` +
        'building from source instead, but building from source needs CMake 3.15 or newer, and `cmake` is not on PATH',
    ),
  );
  assert.equal(fs.existsSync(path.join(pkg, 'build')), false);

  // Without a prebuilt binary the message says that instead.
  fs.rmSync(path.join(pkg, 'prebuilds'), { recursive: true });
  const none = run([path.join(pkg, 'scripts', 'install', 'build.mjs'), '--install'], {
    env: { PATH: bin, HOME: os.homedir() },
  });
  assert.equal(none.status, 1);
  assert.match(
    none.stderr,
    new RegExp(`no prebuilt add-on ships for ${platform}; building from source instead`),
  );

  // With a passing prebuilt binary, only a yes makes it build (and here fail for want of CMake).
  addPrebuilt(pkg);
  for (const [value, status] of [
    ['0', 0],
    ['false', 0],
    ['1', 1],
    ['yes', 1],
  ]) {
    const r = run([path.join(pkg, 'scripts', 'install', 'build.mjs'), '--install'], {
      env: { PATH: bin, HOME: os.homedir(), KORVANE_SIG_BUILD_FROM_SOURCE: value },
    });
    assert.equal(r.status, status, `KORVANE_SIG_BUILD_FROM_SOURCE=${value}: ${r.stderr}`);
    if (status === 0)
      assert.equal(r.stdout, `korvane-sig: using the prebuilt add-on for ${platform}\n`);
  }
});

test('an installed package never fetches: changed blst sources stop the build', (t) => {
  const pkg = installedCopy(t);
  fs.appendFileSync(path.join(pkg, 'deps', 'blst', 'src', 'server.c'), '\n/* changed */\n');
  // The build tools are looked up first; stand-ins that must never run make this independent of
  // what the machine has installed.
  const tools = path.join(tempDir(t), 'tools');
  fs.mkdirSync(tools);
  for (const tool of ['cmake', 'cc', 'c++']) {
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

test('with nothing installed, the loader says how to build, whatever ran the install', (t) => {
  const dir = path.join(tempDir(t), 'korvane-sig');
  fs.mkdirSync(path.join(dir, 'scripts', 'install'), { recursive: true });
  for (const rel of ['index.js', 'scripts/install/known-answer.cjs']) {
    fs.copyFileSync(path.join(root, rel), path.join(dir, rel));
  }
  const r = run(['-e', `require(${JSON.stringify(path.join(dir, 'index.js'))})`]);
  assert.equal(r.status, 1);
  for (const advice of [
    `no native add-on is installed for ${process.platform}-${process.arch}`,
    `node ${path.join(dir, 'scripts', 'install', 'build.mjs')}`,
    'npm rebuild korvane-sig --ignore-scripts=false',
    'pnpm approve-builds',
    'yarn install --force',
  ]) {
    assert.ok(r.stderr.includes(advice), advice);
  }
});

// Loads the package at `pkg` in a new process and verifies a signature with it.
function loadAndVerify(pkg) {
  return run([
    '-e',
    `const bls = require(${JSON.stringify(path.join(pkg, 'index.js'))});
     const sk = bls.SecretKey.fromKeygen(new Uint8Array(32).fill(1));
     const msg = Uint8Array.of(1);
     console.log('verified', bls.verify(msg, sk.toPublicKey(), sk.sign(msg)));`,
  ]);
}

const record = (pkg) => JSON.parse(fs.readFileSync(path.join(pkg, 'checked-addon.json'), 'utf8'));

test('the loader loads the binary that passed the check, and never an unchecked one', (t) => {
  const pkg = installedCopy(t);
  const prebuilt = addPrebuilt(pkg);
  // An earlier build from source that broke off, then a reinstall that accepted the prebuilt one.
  writeTruncated(path.join(pkg, 'build', 'Release', 'korvane_sig.node'));
  const install = run([path.join(pkg, 'scripts', 'install', 'known-answer.cjs'), '--install']);
  assert.equal(install.status, 0, install.stderr);
  const installed = loadAndVerify(pkg);
  assert.deepEqual([installed.status, installed.stdout], [0, 'verified true\n'], installed.stderr);

  // Without a record (the install script did not run), the broken one fails its check and the
  // prebuilt one passes and is recorded.
  fs.rmSync(path.join(pkg, 'checked-addon.json'));
  const unrecorded = loadAndVerify(pkg);
  assert.deepEqual(
    [unrecorded.status, unrecorded.stdout],
    [0, 'verified true\n'],
    unrecorded.stderr,
  );
  assert.equal(record(pkg).file, `prebuilds/${platform}/korvane_sig.node`);

  // The recorded binary changed after its check: it is checked again, and refused.
  writeTruncated(prebuilt);
  const changed = loadAndVerify(pkg);
  assert.equal(changed.status, 1, changed.stderr);
  for (const file of ['build/Release/korvane_sig.node', `prebuilds/${platform}/korvane_sig.node`]) {
    assert.ok(
      changed.stderr.includes(`${file} failed its known-answer check here (it was killed by SIG`),
    );
  }
  assert.match(
    changed.stderr,
    /needs glibc 2\.31 or newer.*npm rebuild korvane-sig --ignore-scripts=false/,
  );
});

// A C compiler makes the binaries that misbehave while they load; the suite runs where there is
// none too (scripts/ci/test-node-matrix.sh).
const cc = ['cc', 'gcc', 'clang'].find((c) => spawnSync(c, ['--version']).status === 0);

const ends =
  'a binary that ends the process while it loads is refused by the install and the loader';
test(ends, { skip: !cc && 'no C compiler' }, (t) => {
  const pkg = installedCopy(t);
  const prebuilt = addPrebuilt(pkg);
  const source = path.join(path.dirname(pkg), 'exits.c');
  // _exit: exit would run the handlers of a Node.js in the middle of loading, which aborts.
  fs.writeFileSync(
    source,
    '#include <unistd.h>\n__attribute__((constructor)) static void quit(void) { _exit(0); }\n',
  );
  const compiled = spawnSync(cc, ['-shared', '-fPIC', '-o', prebuilt, source], {
    encoding: 'utf8',
  });
  assert.equal(compiled.status, 0, compiled.stderr);

  const install = run([path.join(pkg, 'scripts', 'install', 'known-answer.cjs'), '--install']);
  assert.deepEqual([install.status, install.stdout], [1, '']);
  const load = loadAndVerify(pkg);
  assert.equal(load.status, 1);
  assert.match(
    load.stderr,
    /known-answer check here \(the process ended with status 0 before the checks were done/,
  );
});

test('a build from source is used only once it passes the check', (t) => {
  const pkg = installedCopy(t);
  // Stand-ins for the build tools: the build step leaves the file $BUILT_ADDON names as the add-on.
  // Node.js scripts, so that they run where there is no shell (the Debian root of the Node.js 24
  // suite has none).
  const tools = path.join(path.dirname(pkg), 'tools');
  fs.mkdirSync(tools);
  fs.writeFileSync(
    path.join(tools, 'cmake'),
    `#!${process.execPath}
     const fs = require('node:fs');
     const [first, dir] = process.argv.slice(2);
     if (first === '--build') {
       fs.mkdirSync(dir + '/Release', { recursive: true });
       fs.copyFileSync(process.env.BUILT_ADDON, dir + '/Release/korvane_sig.node');
     }\n`,
    { mode: 0o755 },
  );
  for (const tool of ['cc', 'c++']) {
    fs.writeFileSync(path.join(tools, tool), `#!${process.execPath}\nprocess.exit(1);\n`, {
      mode: 0o755,
    });
  }
  const build = (builtAddon) =>
    run([path.join(pkg, 'scripts', 'install', 'build.mjs')], {
      env: {
        ...process.env,
        PATH: `${tools}${path.delimiter}${process.env.PATH}`,
        CC: '',
        CXX: '',
        BUILT_ADDON: builtAddon,
      },
    });

  const broken = path.join(path.dirname(pkg), 'broken.node');
  writeTruncated(broken);
  const refused = build(broken);
  assert.equal(refused.status, 1);
  assert.match(
    refused.stderr,
    /the add-on built from source failed its known-answer check \(it was killed/,
  );
  assert.equal(fs.existsSync(path.join(pkg, 'checked-addon.json')), false);

  const passed = build(addonPath);
  assert.equal(passed.status, 0, passed.stderr);
  assert.match(
    passed.stdout,
    /built build\/Release\/korvane_sig\.node; it passed its known-answer check/,
  );
  assert.equal(record(pkg).file, 'build/Release/korvane_sig.node');
  const load = loadAndVerify(pkg);
  assert.deepEqual([load.status, load.stdout], [0, 'verified true\n'], load.stderr);
});
