// The install's own decisions, checked without a package manager: the known-answer check that a
// prebuilt binary must pass, what the install says when it falls back and cannot build, the
// loader's advice when nothing is installed, and the checks on the blst sources. The real installs
// (npm, pnpm, yarn, from the packed tarball) are in scripts/test-pack.sh.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { addonPath } from './fixtures/load.mjs';
import { BLST_MANIFEST, blstTreeProblem } from '../scripts/blst-files.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const knownAnswer = path.join(root, 'scripts', 'known-answer.cjs');

function tempDir(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'korvane-sig-install-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

function run(args, options = {}) {
  return spawnSync(process.execPath, args, { encoding: 'utf8', timeout: 120_000, ...options });
}

test('the known-answer check passes the real add-on and refuses anything else', (t) => {
  const good = run([knownAnswer, addonPath]);
  assert.equal(good.status, 0, good.stderr);

  const dir = tempDir(t);
  const notElf = path.join(dir, 'korvane_sig.node');
  fs.writeFileSync(notElf, 'not a shared object');
  // A module that loads but answers wrongly: it signs with a constant.
  const liar = path.join(dir, 'liar.js');
  fs.writeFileSync(
    liar,
    `const real = require(${JSON.stringify(addonPath)});
     module.exports = { ...real, SecretKey: { fromBytes: () => ({
       sign: () => ({ toBytes: () => new Uint8Array(96) }), toPublicKey: () => null }) } };`,
  );
  for (const [file, reason] of [
    [notElf, /invalid ELF header|file too short/],
    [liar, /signed the known message as 0{192}, expected b23c46be/],
    [path.join(dir, 'missing.node'), /Cannot find module/],
  ]) {
    const r = run([knownAnswer, file]);
    assert.equal(r.status, 1, file);
    assert.match(r.stderr, reason);
  }
});

// An installed package as the tarball lays it out (no .git), in a temporary folder.
function installedCopy(t) {
  const dir = path.join(tempDir(t), 'korvane-sig');
  for (const rel of ['index.js', 'package.json', 'scripts', 'deps/node-api', 'deps/blst']) {
    fs.cpSync(path.join(root, rel), path.join(dir, rel), { recursive: true });
  }
  return dir;
}

test('the first install step accepts a passing prebuilt binary and nothing else', (t) => {
  const pkg = installedCopy(t);
  const platform = `${process.platform}-${process.arch}`;
  const prebuilt = path.join(pkg, 'prebuilds', platform, 'korvane_sig.node');
  const step = (env = {}) =>
    run([path.join(pkg, 'scripts', 'known-answer.cjs'), '--install'], { env: { ...process.env, ...env } });
  const none = step();
  assert.deepEqual([none.status, none.stdout, none.stderr], [1, '', '']);
  fs.mkdirSync(path.dirname(prebuilt), { recursive: true });
  fs.copyFileSync(addonPath, prebuilt);
  const good = step();
  assert.equal(good.status, 0, good.stderr);
  assert.equal(good.stdout, `korvane-sig: using the prebuilt add-on for ${platform}\n`);
  assert.equal(step({ KORVANE_SIG_BUILD_FROM_SOURCE: '1' }).status, 1);
  fs.mkdirSync(path.join(pkg, '.git'));
  assert.equal(step().status, 1, 'a clone builds its own sources');
  fs.rmdirSync(path.join(pkg, '.git'));
  fs.writeFileSync(prebuilt, 'truncated');
  assert.equal(step().status, 1);
});

test('an install whose prebuilt binary fails says so, and why, when it then cannot build', (t) => {
  const pkg = installedCopy(t);
  const prebuilt = path.join(pkg, 'prebuilds', `${process.platform}-${process.arch}`);
  fs.mkdirSync(prebuilt, { recursive: true });
  fs.writeFileSync(path.join(prebuilt, 'korvane_sig.node'), 'truncated download');
  // A PATH on which node is found but CMake and the compilers are not.
  const bin = path.join(path.dirname(pkg), 'bin');
  fs.mkdirSync(bin);
  fs.symlinkSync(process.execPath, path.join(bin, 'node'));

  const r = run([path.join(pkg, 'scripts', 'build.mjs'), '--install'], {
    env: { PATH: bin, HOME: os.homedir() },
  });
  assert.equal(r.status, 1);
  const platform = `${process.platform}-${process.arch}`;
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
  const none = run([path.join(pkg, 'scripts', 'build.mjs'), '--install'], {
    env: { PATH: bin, HOME: os.homedir() },
  });
  assert.equal(none.status, 1);
  assert.match(none.stderr, new RegExp(`no prebuilt add-on ships for ${platform}; building from source instead`));
});

test('an installed package never fetches: changed blst sources stop the build', (t) => {
  const pkg = installedCopy(t);
  fs.appendFileSync(path.join(pkg, 'deps', 'blst', 'src', 'server.c'), '\n/* changed */\n');
  // The build tools are looked up first; stand-ins that must never run make this independent of
  // what the machine has installed.
  const tools = path.join(tempDir(t), 'tools');
  fs.mkdirSync(tools);
  for (const tool of ['cmake', 'cc', 'c++']) {
    fs.writeFileSync(path.join(tools, tool), `#!/bin/sh\necho "${tool} ran" >&2\nexit 1\n`, { mode: 0o755 });
  }
  const r = run([path.join(pkg, 'scripts', 'build.mjs')], {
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
  assert.match(r.stderr, /the package's own blst sources are unusable \(.* does not match its manifest: 1 missing or changed \(src\/server\.c\)\)/);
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
  fs.cpSync(path.join(root, 'deps', 'blst', 'bindings', 'blst.h'), path.join(dir, 'bindings', 'blst.h'));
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
      `import { fetchBlst } from ${JSON.stringify(path.join(root, 'scripts', 'fetch-blst.mjs'))};
       await fetchBlst(${JSON.stringify(dir)});`,
    ],
    { env: { ...process.env, KORVANE_SIG_FETCHING_BLST: '1' } },
  );
  assert.notEqual(r.status, 0);
  assert.match(r.stderr, /refusing to fetch blst again: a fetch is already running in a parent process/);
  assert.equal(fs.existsSync(dir), false);
});

test('with nothing installed, the loader says how to build, whatever ran the install', (t) => {
  const dir = path.join(tempDir(t), 'korvane-sig');
  fs.mkdirSync(dir);
  fs.copyFileSync(path.join(root, 'index.js'), path.join(dir, 'index.js'));
  const r = run(['-e', `require(${JSON.stringify(path.join(dir, 'index.js'))})`]);
  assert.equal(r.status, 1);
  for (const advice of [
    `no native add-on is installed for ${process.platform}-${process.arch}`,
    `node ${path.join(dir, 'scripts', 'build.mjs')}`,
    'npm rebuild korvane-sig --ignore-scripts=false',
    'pnpm approve-builds',
    'yarn install --force',
  ]) {
    assert.ok(r.stderr.includes(advice), advice);
  }
});
