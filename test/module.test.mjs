import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { inspect } from 'node:util';
import { Worker } from 'node:worker_threads';
import bls, { addonPath, testHooks, wasmPath } from './common/load.mjs';

const require = createRequire(import.meta.url);

const CONSTANTS = {
  SECRET_KEY_LENGTH: 32,
  PUBLIC_KEY_LENGTH_COMPRESSED: 48,
  PUBLIC_KEY_LENGTH_UNCOMPRESSED: 96,
  SIGNATURE_LENGTH_COMPRESSED: 96,
  SIGNATURE_LENGTH_UNCOMPRESSED: 192,
};
const FUNCTIONS = [
  'aggregatePublicKeys',
  'aggregateSignatures',
  'aggregateSerializedPublicKeys',
  'aggregateSerializedSignatures',
  'aggregateWithRandomness',
  'asyncAggregateWithRandomness',
  'verify',
  'aggregateVerify',
  'fastAggregateVerify',
  'verifyMultipleAggregateSignatures',
];
const CLASSES = ['SecretKey', 'PublicKey', 'Signature', 'AsyncAggregateWithRandomness'];
// Extensions, after everything above.
const EXTENSIONS = [
  'asyncVerify',
  'asyncAggregateVerify',
  'asyncFastAggregateVerify',
  'asyncVerifyMultipleAggregateSignatures',
  'verifyMultipleAggregateSignaturesEach',
  'asyncVerifyMultipleAggregateSignaturesEach',
  'secretKeyShare',
  'publicKeyShare',
  'recoverSignature',
  'recoverPublicKey',
  'recoverSecretKey',
  'popVerify',
];

test('exports: constants, then functions, in order, then the four classes, then the extensions and runtime', () => {
  const keys = Object.keys(bls);
  const listed = [...Object.keys(CONSTANTS), ...FUNCTIONS];
  assert.deepEqual(keys.slice(0, listed.length), listed);
  assert.deepEqual(
    keys.slice(listed.length, listed.length + CLASSES.length).sort(),
    [...CLASSES].sort(),
  );
  assert.deepEqual(keys.slice(listed.length + CLASSES.length), [
    ...EXTENSIONS,
    ...testHooks,
    'runtime',
  ]);
  assert.ok(['native', 'wasm'].includes(bls.runtime), bls.runtime);
  for (const name of [...FUNCTIONS, ...EXTENSIONS]) {
    assert.equal(typeof bls[name], 'function', name);
    assert.equal(bls[name].name, name);
  }
  assert.doesNotMatch(inspect(bls), /anonymous/);
  for (const key of keys) {
    const d = Object.getOwnPropertyDescriptor(bls, key);
    assert.ok(d.writable && d.enumerable && d.configurable, `${key} is a plain data property`);
  }
});

test('exports: the index module re-exports the add-on itself', (t) => {
  if (wasmPath)
    return t.skip('the WebAssembly build is loaded through wasm.js, not the index module');
  assert.equal(bls, require(addonPath));
});

test('constants are Numbers with their lengths', () => {
  for (const [name, value] of Object.entries(CONSTANTS)) {
    assert.equal(typeof bls[name], 'number', name);
    assert.equal(bls[name], value, name);
  }
  assert.equal(bls.SIGNATURE_LENGTH_COMPRESSED, bls.PUBLIC_KEY_LENGTH_UNCOMPRESSED);
});

test('classes cannot be constructed from JavaScript, with or without new', () => {
  const message = 'Class contains no `constructor`, can not new it!';
  for (const name of CLASSES) {
    const Class = bls[name];
    assert.equal(typeof Class, 'function', name);
    assert.equal(Class.name, name);
    for (const construct of [
      () => new Class(),
      () => Class(),
      () => Reflect.construct(Class, []),
    ]) {
      assert.throws(construct, (err) => {
        assert.equal(Object.getPrototypeOf(err), Error.prototype, 'a plain Error');
        assert.equal(err.message, message);
        assert.equal(Object.hasOwn(err, 'code'), false, 'no code property');
        return true;
      });
    }
  }
});

test('AsyncAggregateWithRandomness has no members', () => {
  const Class = bls.AsyncAggregateWithRandomness;
  assert.deepEqual(Object.getOwnPropertyNames(Class.prototype), ['constructor']);
  assert.deepEqual(Object.keys(Class), []);
});

test('the shared object exports only the module entry', (t) => {
  let out;
  try {
    out = execFileSync('nm', ['-D', '--defined-only', addonPath], { encoding: 'utf8' });
  } catch {
    return t.skip('nm is not available');
  }
  const linkerMarkers = new Set(['_init', '_fini', '__bss_start', '_edata', '_end']);
  const symbols = out
    .split('\n')
    .map((line) => line.trim().split(/\s+/).pop())
    .filter((s) => s && !linkerMarkers.has(s));
  assert.deepEqual(symbols, ['napi_register_module_v1']);
});

// A thread_local object with a destructor makes the C++ runtime register it at thread exit
// (__cxa_thread_atexit, over the C library's __cxa_thread_atexit_impl), which musl's glibc
// compatibility layers and the WebAssembly link lack. The control, a shared object with such an
// object, shows that the reading sees the hook.
test('the shared object asks for no thread-exit hook', (t) => {
  if (wasmPath)
    return t.skip('the native shared object only: the WebAssembly build has no threads');
  // The tools run without the sanitizer build's preloaded runtimes, which they were not built for.
  const env = { ...process.env };
  delete env.LD_PRELOAD;
  const hooks = (file) =>
    execFileSync('nm', ['-D', '--undefined-only', file], { encoding: 'utf8', env })
      .split('\n')
      .map((line) => line.trim().split(/\s+/).pop().split('@')[0])
      .filter((name) => name.startsWith('__cxa_thread_atexit'));
  try {
    execFileSync('nm', ['--version'], { env });
  } catch {
    return t.skip('nm is not available');
  }
  assert.deepEqual(hooks(addonPath), []);

  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'korvane-sig-tls-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const source = path.join(dir, 'control.cpp');
  fs.writeFileSync(
    source,
    '#include <string>\nthread_local std::string text;\n' +
      'extern "C" unsigned long size() { text += "x"; return text.size(); }\n',
  );
  const control = path.join(dir, 'control.so');
  try {
    execFileSync('c++', ['-shared', '-fPIC', '-O2', '-o', control, source], { stdio: 'pipe', env });
  } catch (err) {
    return t.skip(`the control cannot be compiled with c++: ${String(err.message).split('\n')[0]}`);
  }
  assert.deepEqual(hooks(control), ['__cxa_thread_atexit']);
});

test('loaded only by worker threads, one after another, the add-on keeps one pool', () => {
  // The main thread never loads the add-on here; each worker verifies once and ends. The pool's
  // threads outlive every worker, so the library must stay loaded and no second pool be made.
  const script = `
    const { Worker } = require('node:worker_threads');
    const fs = require('node:fs');
    const threads = () => fs.readdirSync('/proc/self/task').length;
    const source = \`
      const { parentPort, workerData } = require('node:worker_threads');
      const bls = require(workerData);
      const sk = bls.SecretKey.fromKeygen(new Uint8Array(32).fill(9));
      const msg = Uint8Array.of(1);
      parentPort.postMessage(bls.verify(msg, sk.toPublicKey(), sk.sign(msg)));
    \`;
    (async () => {
      const counts = [];
      for (let i = 0; i < 4; i++) {
        // Counted once the worker's thread has been joined, not merely asked to stop.
        let ok = false;
        await new Promise((resolve, reject) => {
          const w = new Worker(source, { eval: true, workerData: process.argv[1] });
          w.once('message', (answer) => { ok = answer; });
          w.once('error', reject);
          w.once('exit', resolve);
        });
        if (!ok) throw new Error('verify failed');
        await new Promise((resolve) => setTimeout(resolve, 50));
        counts.push(threads());
      }
      console.log(JSON.stringify(counts));
    })();
  `;
  const out = execFileSync(process.execPath, ['-e', script, addonPath], {
    encoding: 'utf8',
    env: process.env,
  });
  const counts = JSON.parse(out.trim().split('\n').pop());
  assert.equal(counts.length, 4);
  assert.equal(new Set(counts).size, 1, `thread counts after each worker: ${counts}`);
});

test('worker threads each load their own copy of the surface', async () => {
  // Each worker checks its own environment's classes and sends back what it saw; the main
  // thread's classes must be untouched and usable afterwards.
  const source = `
    const { parentPort, workerData } = require('node:worker_threads');
    const bls = require(workerData.addonPath);
    const out = { keys: Object.keys(bls), constants: {}, refused: [] };
    for (const k of Object.keys(bls)) if (typeof bls[k] === 'number') out.constants[k] = bls[k];
    for (const name of ['SecretKey', 'PublicKey', 'Signature', 'AsyncAggregateWithRandomness']) {
      try { new bls[name](); } catch (e) { if (!('code' in e)) out.refused.push(e.message); }
    }
    parentPort.postMessage(out);
  `;
  const run = () =>
    new Promise((resolve, reject) => {
      const w = new Worker(source, { eval: true, workerData: { addonPath } });
      w.once('message', resolve);
      w.once('error', reject);
    });
  const results = await Promise.all(Array.from({ length: 4 }, run));
  // The add-on's own exports: `runtime` is the package's.
  const addonKeys = Object.keys(bls).filter((k) => k !== 'runtime');
  for (const r of results) {
    assert.deepEqual(r.keys, addonKeys);
    assert.deepEqual(r.constants, CONSTANTS);
    assert.deepEqual(r.refused, Array(4).fill('Class contains no `constructor`, can not new it!'));
  }
  assert.throws(() => new bls.SecretKey(), /can not new it/);
});
