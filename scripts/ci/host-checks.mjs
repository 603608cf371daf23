// What a user of another JavaScript host relies on, checked under the host that runs this program
// (Node.js, Deno or Bun) with one build of the add-on: the consensus vectors, batches synchronous
// and asynchronous and the finder of their bad sets (test/smoke/checks.cjs), an asynchronous call,
// a worker that loads the same build, where the host has node:worker_threads, and the README's
// samples, each run by this host in a folder where `korvane-sig` is the build under check.
//
//   node scripts/ci/host-checks.mjs native [ADDON]     build/Release/korvane_sig.node by default
//   deno run -A scripts/ci/host-checks.mjs wasm [FILE] wasm/korvane_sig.wasm by default
//   bun scripts/ci/host-checks.mjs ...
//   KORVANE_SIG_RUNTIME=native|wasm deno run -A scripts/ci/host-checks.mjs package
//                                   the package's own entry (index.js), which must load that runtime
//
// Prints a line per check and exits 1 at the first failure.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { codeBlocks, FAILED, instrument } from '../../test/common/samples.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const require = createRequire(import.meta.url);
const { runChecks } = require('../../test/smoke/checks.cjs');

const [build, given] = process.argv.slice(2);
if (build !== 'native' && build !== 'wasm' && build !== 'package') {
  console.error('usage: host-checks.mjs native|wasm [FILE] | package');
  process.exit(2);
}
const file = path.resolve(
  given ??
    path.join(
      ROOT,
      {
        native: 'build/Release/korvane_sig.node',
        wasm: 'wasm/korvane_sig.wasm',
        package: 'index.js',
      }[build],
    ),
);
// CommonJS that evaluates to the build's exports, for this program, its worker and the samples.
const load =
  build === 'wasm'
    ? `require(${JSON.stringify(path.join(ROOT, 'wasm.js'))}).loadWasm(${JSON.stringify(file)})`
    : `require(${JSON.stringify(file)})`;
const bls = build === 'wasm' ? require('../../wasm.js').loadWasm(file) : require(file);
if (build === 'package') {
  const wanted = process.env.KORVANE_SIG_RUNTIME;
  assert.ok(wanted === 'native' || wanted === 'wasm', 'KORVANE_SIG_RUNTIME names the runtime');
  assert.equal(bls.runtime, wanted, 'the package entry loads the runtime asked for');
}

const host =
  typeof Deno !== 'undefined'
    ? { name: `Deno ${Deno.version.deno}`, args: ['run', '-A'] }
    : typeof Bun !== 'undefined'
      ? { name: `Bun ${Bun.version}`, args: [] }
      : { name: `Node.js ${process.version}`, args: [] };
const label =
  build === 'package' ? `package entry (${process.env.KORVANE_SIG_RUNTIME})` : `${build} build`;
const report = (line) => console.log(`${host.name}, ${label}: ${line}`);

report(await runChecks(bls, path.join(ROOT, 'test/vectors/consensus')));

// One asynchronous call, answered with a promise of the host's own.
const sk = bls.SecretKey.fromKeygen(new Uint8Array(32).fill(3));
const msg = new TextEncoder().encode('another host');
const pk = sk.toPublicKey();
const sig = sk.sign(msg);
const pending = bls.asyncVerify(msg, pk, sig);
assert.ok(pending instanceof Promise, 'asyncVerify returns a Promise');
assert.equal(await pending, true, 'asyncVerify of a valid signature');
assert.equal(await bls.asyncVerify(msg.subarray(1), pk, sig), false, 'asyncVerify of another msg');
report('asyncVerify answers');

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'korvane-sig-host-'));
try {
  const workerThreads = await import('node:worker_threads').catch(() => null);
  if (typeof workerThreads?.Worker !== 'function')
    report('workers not checked: no node:worker_threads');
  else {
    // The worker signs with the same key and checks the main thread's signature.
    const source = path.join(scratch, 'worker.cjs');
    fs.writeFileSync(
      source,
      `const { parentPort, workerData } = require('node:worker_threads');
const bls = ${load};
const sk = bls.SecretKey.fromKeygen(new Uint8Array(32).fill(3));
const sig = bls.Signature.fromHex(workerData.sig);
parentPort.postMessage({
  sig: sk.sign(Uint8Array.from(workerData.msg)).toHex(),
  ok: bls.verify(Uint8Array.from(workerData.msg), sk.toPublicKey(), sig),
});
`,
    );
    const worker = new workerThreads.Worker(source, {
      workerData: { msg: [...msg], sig: sig.toHex() },
    });
    const answer = await new Promise((resolve, reject) => {
      worker.once('message', resolve);
      worker.once('error', reject);
    });
    await worker.terminate();
    assert.deepEqual(answer, { sig: sig.toHex(), ok: true }, 'the worker signs and verifies');
    report('a worker loads the build, signs and verifies as the main thread does');
  }

  // `korvane-sig` in the samples' folder is the build under check, for require and for import.
  const pkg = path.join(scratch, 'node_modules', 'korvane-sig');
  fs.mkdirSync(pkg, { recursive: true });
  fs.writeFileSync(path.join(scratch, 'package.json'), '{ "private": true }\n');
  fs.writeFileSync(
    path.join(pkg, 'package.json'),
    JSON.stringify({
      name: 'korvane-sig',
      exports: { import: './index.mjs', require: './index.cjs' },
    }),
  );
  // A build loaded directly lacks the package entry's last export, which says which build it is.
  fs.writeFileSync(
    path.join(pkg, 'index.cjs'),
    `const bls = ${load};
if (!Object.hasOwn(bls, 'runtime')) bls.runtime = ${JSON.stringify(build)};
module.exports = bls;
`,
  );
  fs.writeFileSync(
    path.join(pkg, 'index.mjs'),
    `import { createRequire } from 'node:module';
const bls = createRequire(import.meta.url)('./index.cjs');
export default bls;
export const { ${[...new Set([...Object.keys(bls), 'runtime'])].join(', ')} } = bls;
`,
  );
  const readme = fs.readFileSync(path.join(ROOT, 'README.md'), 'utf8');
  const blocks = codeBlocks(readme);
  assert.ok(blocks.length > 0, 'the README has samples');
  for (const block of blocks) {
    const program = instrument(block);
    const sample = path.join(scratch, `readme-line-${block.line}.${program.esm ? 'mjs' : 'cjs'}`);
    fs.writeFileSync(sample, program.source);
    const run = spawnSync(process.execPath, [...host.args, sample], {
      cwd: scratch,
      encoding: 'utf8',
      timeout: 120_000,
    });
    const output = `${run.stdout}${run.stderr}${run.error ?? ''}`;
    assert.equal(run.status, 0, `README.md line ${block.line}: exit ${run.status}\n${output}`);
    assert.ok(!output.includes(FAILED), output);
  }
  report(`the README's ${blocks.length} samples print what it says`);
} finally {
  fs.rmSync(scratch, { recursive: true, force: true });
}
