// How the package is loaded: CommonJS and ES module entries give one and the same surface.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { test } from 'node:test';

const require = createRequire(import.meta.url);

test('require and import give the same functions and classes, with named exports', async (t) => {
  if (process.env.KORVANE_SIG_TEST_ADDON)
    return t.skip('another build of the add-on is under test');
  const cjs = require('korvane-sig');
  const esm = await import('korvane-sig');
  assert.equal(esm.default, cjs);
  const named = Object.keys(esm).filter((k) => k !== 'default');
  assert.deepEqual(named.sort(), Object.keys(cjs).sort());
  for (const name of named) assert.equal(esm[name], cjs[name], name);
  // One native module: an instance made through one entry is accepted through the other.
  const sk = esm.SecretKey.fromKeygen(new Uint8Array(32).fill(4));
  const msg = Uint8Array.of(1);
  assert.equal(cjs.verify(msg, sk.toPublicKey(), sk.sign(msg)), true);
  assert.ok(sk instanceof cjs.SecretKey);
});

test('package.json names the types first in its exports', () => {
  const pkg = require('../package.json');
  assert.deepEqual(Object.keys(pkg.exports['.']), ['types', 'browser', 'import', 'require']);
  assert.equal(pkg.main, 'index.js');
});
