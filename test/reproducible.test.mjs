// The comparison that proves the prebuilt binaries reproducible (scripts/release/compare-builds.mjs, run
// by scripts/ci/test-reproducible.sh on two real builds) must fail, and say where, whenever two
// folders differ at all; here on small folders made for each case, without a build.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { addonPath } from './common/load.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const compare = path.join(root, 'scripts', 'release', 'compare-builds.mjs');

// Two folders laid out like prebuilds/, the second then changed by `change(b)`.
const FILES = { SOURCES: 'digest\n', 'linux-x64/korvane_sig.node': 'not ELF bytes' };
function pair(t, change, files = FILES) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'korvane-sig-compare-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const [a, b] = [path.join(dir, 'a'), path.join(dir, 'b')];
  for (const side of [a, b]) {
    fs.mkdirSync(side);
    for (const [name, bytes] of Object.entries(files)) {
      fs.mkdirSync(path.dirname(path.join(side, name)), { recursive: true });
      fs.writeFileSync(path.join(side, name), bytes);
    }
  }
  change(b);
  return [a, b];
}

const runCompare = (a, b) => spawnSync(process.execPath, [compare, a, b], { encoding: 'utf8' });
const flipByte = (file, at) => {
  const bytes = fs.readFileSync(file);
  bytes[at] ^= 1;
  fs.writeFileSync(file, bytes);
};

test('identical folders pass and every file is named', (t) => {
  const [a, b] = pair(t, () => {});
  const r = runCompare(a, b);
  assert.equal(r.status, 0, r.stderr);
  assert.match(r.stdout, /2 files identical .*: SOURCES, linux-x64\/korvane_sig\.node$/m);
});

test('any difference fails and names the file', async (t) => {
  const bin = 'linux-x64/korvane_sig.node';
  const cases = [
    [
      'one byte changed',
      (b) => flipByte(path.join(b, bin), 3),
      `${bin}: differs from offset 3 (0x3; 13 bytes each)`,
    ],
    [
      'one byte cut off',
      (b) => fs.truncateSync(path.join(b, bin), 12),
      `${bin}: differs from offset 12 (0xc; 13 and 12 bytes)`,
    ],
    [
      'a file only in the second',
      (b) => fs.writeFileSync(path.join(b, 'extra.wasm'), ''),
      'extra.wasm: only in',
    ],
    ['a file only in the first', (b) => fs.rmSync(path.join(b, 'SOURCES')), 'SOURCES: only in'],
    [
      'a folder only in the first',
      (b) => fs.rmSync(path.dirname(path.join(b, bin)), { recursive: true }),
      `${bin}: only in`,
    ],
    ['the second is missing', (b) => fs.rmSync(b, { recursive: true }), 'is not a folder'],
  ];
  for (const [name, change, message] of cases) {
    await t.test(name, (t) => {
      const [a, b] = pair(t, change);
      const r = runCompare(a, b);
      assert.equal(r.status, 1, r.stdout);
      assert.ok(r.stderr.includes(message), r.stderr);
    });
  }
});

test('two empty folders fail: a comparison of nothing proves nothing', (t) => {
  const [a, b] = pair(t, () => {}, {});
  const r = runCompare(a, b);
  assert.equal(r.status, 1);
  assert.match(r.stderr, /neither .* holds a file/);
});

test('an ELF file that differs names the section the difference is in', (t) => {
  const headers = execFileSync('readelf', ['-W', '-S', addonPath], { encoding: 'utf8' });
  const [, offset] = /\]\s+\.text\s+PROGBITS\s+[0-9a-f]+\s+([0-9a-f]+)/.exec(headers);
  const at = parseInt(offset, 16) + 100;
  const elf = fs.readFileSync(addonPath);
  const [a, b] = pair(t, (b) => flipByte(path.join(b, 'linux-x64/korvane_sig.node'), at), {
    'linux-x64/korvane_sig.node': elf,
  });
  const r = runCompare(a, b);
  assert.equal(r.status, 1);
  assert.ok(r.stderr.includes(`differs from offset ${at} `), r.stderr);
  assert.match(r.stderr, /sections that differ: \.text$/m);
});
