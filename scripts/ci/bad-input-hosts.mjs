// The bad-input matrix (test/common/bad-input-matrix.mjs) run under other JavaScript hosts, each
// loading build/Release/korvane_sig.node, and with --wasm under each of them again loading the
// WebAssembly build (wasm/korvane_sig.wasm, through wasm.js): every row's outcome (result, or code
// and message) is compared with Node's under the native add-on, and the rows that differ are
// printed, with a count per host.
//
//   node scripts/ci/bad-input-hosts.mjs [--deno PATH] [--bun PATH] [--addon FILE] [--wasm FILE]
//                                       [--strict]
//
// A host whose binary is not given is looked up as `deno` / `bun` on PATH; one that cannot be
// found is reported and skipped (with --strict, it fails). With --strict the exit status is 1
// when any host differs.
// `--rows FILE` (used by the hosts themselves) writes this host's outcomes to FILE as JSON
// instead (a file: a host may exit before a large write to a pipe is flushed).
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const SELF = fileURLToPath(import.meta.url);

function option(name) {
  const i = process.argv.indexOf(name);
  return i === -1 ? undefined : process.argv[i + 1];
}

// This host's outcome of every row: the valid call of each site, then each catalogue value in
// each slot, keyed by site, slot and value.
async function rows() {
  const { CATALOGUE, SITES, expected, run, slotName, substitute, validAt } = await import(
    '../../test/common/bad-input-matrix.mjs'
  );
  const out = {};
  for (const site of SITES) {
    out[`${site.name} | valid arguments`] = await run(site.fn, site.self, site.args);
    for (const slot of site.slots) {
      for (const entry of CATALOGUE) {
        if (expected(site, slot, entry) === null) continue; // the row does not apply
        const { thisValue, args } = substitute(site, slot.at, entry.make(validAt(site, slot.at)));
        out[`${site.name} | ${slotName(slot.at)} | ${entry.name}`] = await run(
          site.fn,
          thisValue,
          args,
        );
      }
    }
  }
  return out;
}

if (process.argv.includes('--rows')) {
  fs.writeFileSync(option('--rows'), JSON.stringify(await rows()));
  process.exit(0);
}

const addon = path.resolve(option('--addon') ?? path.join(ROOT, 'build/Release/korvane_sig.node'));
const native = { ...process.env, KORVANE_SIG_TEST_ADDON: addon };
delete native.KORVANE_SIG_TEST_WASM;
const RUNTIMES = [
  { name: 'node', command: process.execPath, args: [] },
  { name: 'deno', command: option('--deno') ?? 'deno', args: ['run', '-A'] },
  { name: 'bun', command: option('--bun') ?? 'bun', args: [] },
];
const HOSTS = RUNTIMES.map((host) => ({ ...host, env: native }));
const wasm = option('--wasm');
if (wasm !== undefined) {
  const env = { ...native, KORVANE_SIG_TEST_WASM: path.resolve(wasm) };
  HOSTS.push(...RUNTIMES.map((host) => ({ ...host, name: `${host.name}+wasm`, env })));
}

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'bad-input-hosts-'));

function collect(host) {
  const version = spawnSync(host.command, ['--version'], { encoding: 'utf8' });
  if (version.error || version.status !== 0) return { missing: String(version.error ?? '') };
  const file = path.join(scratch, `${host.name}.json`);
  const child = spawnSync(host.command, [...host.args, SELF, '--rows', file], {
    cwd: ROOT,
    env: host.env,
    encoding: 'utf8',
  });
  const first = version.stdout.split('\n')[0].trim();
  if (child.status !== 0) return { version: first, failed: `${child.stderr}${child.stdout}` };
  return { version: first, rows: JSON.parse(fs.readFileSync(file, 'utf8')) };
}

const results = HOSTS.map((host) => ({ ...host, ...collect(host) }));
fs.rmSync(scratch, { recursive: true, force: true });
const reference = results[0].rows;
if (!reference) {
  console.error(`node could not run the matrix:\n${results[0].failed}`);
  process.exit(2);
}
const total = Object.keys(reference).length;
let differing = 0;
const summary = [];
for (const host of results.slice(1)) {
  if (host.missing !== undefined) {
    summary.push(`${host.name}: not found (${host.command}) ${host.missing}`);
    if (process.argv.includes('--strict')) differing += 1;
    continue;
  }
  if (!host.rows) {
    summary.push(`${host.name} ${host.version}: the matrix did not run`);
    console.log(`--- ${host.name} failed:\n${host.failed}`);
    differing += 1;
    continue;
  }
  const diffs = Object.keys(reference).filter(
    (key) => JSON.stringify(host.rows[key]) !== JSON.stringify(reference[key]),
  );
  const extra = Object.keys(host.rows).filter((key) => !(key in reference));
  for (const key of diffs) {
    console.log(`${host.name}: ${key}`);
    console.log(`  node: ${JSON.stringify(reference[key])}`);
    console.log(`  ${host.name}: ${JSON.stringify(host.rows[key])}`);
  }
  differing += diffs.length + extra.length;
  summary.push(
    `${host.name} ${host.version}: ${diffs.length + extra.length} of ${total} rows differ`,
  );
}
console.log(`node ${process.version}: the reference, ${total} rows`);
for (const line of summary) console.log(line);
if (process.argv.includes('--strict') && differing > 0) process.exit(1);
