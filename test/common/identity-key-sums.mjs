// Blinded sums over sets whose keys are partly the point at infinity: each such key must add
// nothing, wherever it sits and however the pool cuts the work. The scalars are random, so what
// is checked is what holds for every choice of them: the key sum is a valid point of G1 (never
// the identity while one real key is left, never a point off the curve), and keys at infinity
// alone sum to infinity. test/fixtures/identity-key-sums.mjs runs the check in a process of its
// own, e.g. under `taskset -c 0`.
import assert from 'node:assert/strict';
import bls from './load.mjs';
import { secretKey } from './keys.mjs';
import { G1_IDENTITY } from './points.mjs';

const { PublicKey, Signature } = bls;
const msg = new TextEncoder().encode('identity keys');

const layouts = {
  first: (i) => i === 0,
  middle: (i, n) => i === n >> 1,
  last: (i, n) => i === n - 1,
  'all but one': (i, n) => i !== n >> 1,
};

/** Runs the check with `aggregate`, one of the two blinded-sum functions or a wrapper of it. */
export async function checkIdentityKeySums(aggregate) {
  const pk = secretKey(7).toPublicKey();
  const sig = secretKey(7).sign(msg).toBytes();
  const infinity = PublicKey.fromBytes(G1_IDENTITY);
  for (const n of [2, 3, 8, 16, 17, 100, 600]) {
    for (const [layout, isInfinity] of Object.entries(layouts)) {
      const sets = Array.from({ length: n }, (_, i) => ({
        pk: isInfinity(i, n) ? infinity : pk,
        sig,
      }));
      const r = await aggregate(sets);
      const label = `n=${n}, keys at infinity: ${layout}`;
      // Validation refuses the identity and any point off the curve or outside G1.
      assert.doesNotThrow(() => PublicKey.fromBytes(r.pk.toBytes(), true), label);
      assert.doesNotThrow(() => Signature.fromBytes(r.sig.toBytes(), true), label);
    }
    const r = await aggregate(Array.from({ length: n }, () => ({ pk: infinity, sig })));
    assert.equal(r.pk.toHex(), infinity.toHex(), `n=${n}, every key at infinity`);
  }
}
