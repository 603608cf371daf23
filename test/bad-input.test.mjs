// Every exported function and method, called with each value of a catalogue of bad inputs in
// each argument slot in turn (and in the array elements and object fields that a slot reads).
// Each call must give its documented outcome: a result, an Error with a string code, or the own
// exception of a throwing getter or Proxy trap, and leave every byte input as it found it.
// Afterwards the add-on must still work.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import {
  expected,
  MSG,
  PAIRS,
  run,
  SITES,
  slotName,
  substitute,
  CATALOGUE,
  validAt,
} from './common/bad-input-matrix.mjs';
import bls from './common/load.mjs';
import { message, secretKey, signatureSets } from './common/keys.mjs';

describe('bad-input matrix', () => {
  for (const site of SITES) {
    describe(site.name, () => {
      test('the arguments as given: their outcome, inputs left byte-identical', async () => {
        const outcome = await run(site.fn, site.self, site.args);
        assert.deepEqual(outcome.changed ?? [], [], 'inputs changed by the call');
        if (!site.reference) assert.deepEqual(outcome, site.valid);
      });
      for (const slot of site.slots) {
        test(slotName(slot.at), async () => {
          const want = {};
          const got = {};
          for (const entry of CATALOGUE) {
            const outcome = expected(site, slot, entry);
            if (outcome === null) continue;
            const { thisValue, args } = substitute(
              site,
              slot.at,
              entry.make(validAt(site, slot.at)),
            );
            want[entry.name] = outcome;
            got[entry.name] = await run(site.fn, thisValue, args);
          }
          assert.deepEqual(got, want);
        });
      }
    });
  }
});

test('afterwards the add-on still signs, verifies, batch-verifies and aggregates', async () => {
  const sk = secretKey(77);
  const msg = message(77);
  const sig = sk.sign(msg);
  assert.equal(bls.verify(msg, sk.toPublicKey(), sig, true, true), true);
  assert.equal(bls.verify(message(78), sk.toPublicKey(), sig), false);
  assert.equal(bls.verifyMultipleAggregateSignatures(signatureSets(4), true, true), true);
  assert.equal(await bls.asyncVerify(msg, sk.toPublicKey(), sig), true);
  const pair = await bls.asyncAggregateWithRandomness(PAIRS);
  assert.equal(bls.verify(MSG, pair.pk, pair.sig), true);
});
