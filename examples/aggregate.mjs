// Aggregation: a committee signs one message, its signatures are added into one, and the result is
// checked with fastAggregateVerify; then signatures over different messages with aggregateVerify,
// and blinded sums with aggregateWithRandomness and its promise form.
//
//   node examples/aggregate.mjs
//
// EXAMPLE KEYS ONLY: every key below is a throwaway made from crypto.randomBytes for this run and
// never stored. Real keys also start from 32 or more bytes of crypto.randomBytes, kept secret.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import {
  PublicKey,
  SecretKey,
  aggregatePublicKeys,
  aggregateSerializedPublicKeys,
  aggregateSerializedSignatures,
  aggregateSignatures,
  aggregateVerify,
  aggregateWithRandomness,
  asyncAggregateWithRandomness,
  fastAggregateVerify,
  verify,
} from 'korvane-sig';

const text = new TextEncoder();
const committee = Array.from({ length: 8 }, () => SecretKey.fromKeygen(randomBytes(32))); // example only

// fastAggregateVerify sums the keys without checking them, so every key must be one whose owner
// has proven possession of its secret key, and must have been validated when it was decoded.
// Here the keys come straight from their secret keys, which always gives valid keys; keys that
// arrive as bytes would be read with PublicKey.fromBytes(bytes, true).
const keys = committee.map((sk) => sk.toPublicKey());

// --- one message, many signers -------------------------------------------------------------------
const message = text.encode('block 1234 is final');
const signatures = committee.map((sk) => sk.sign(message));
const aggregate = aggregateSignatures(signatures, true); // true: each signature must be in G2

console.log(`${committee.length} signatures on one message, aggregated into one of 96 bytes`);
const fast = fastAggregateVerify(message, keys, aggregate);
console.log('  fastAggregateVerify:', fast);
assert.equal(fast, true);

// The same check by hand: add up the keys once, then verify as a single signature.
const aggregateKey = aggregatePublicKeys(keys, true);
const single = verify(message, aggregateKey, aggregate);
console.log('  verify against the summed key:', single);
assert.equal(single, true);

// A missing signer, or a signer who signed something else, makes the aggregate fail.
const missing = fastAggregateVerify(message, keys, aggregateSignatures(signatures.slice(1)));
const dissenter = committee[3].sign(text.encode('block 1234 is not final'));
const withDissent = aggregateSignatures(signatures.map((s, i) => (i === 3 ? dissenter : s)));
const dissent = fastAggregateVerify(message, keys, withDissent);
console.log('  one signature left out:', missing);
console.log('  one signer signed another message:', dissent);
assert.equal(missing, false);
assert.equal(dissent, false);

// Signatures and keys that arrive as bytes are parsed and added in one call each.
const fromWire = aggregateSerializedSignatures(
  signatures.map((s) => s.toBytes()),
  true,
);
const keysFromWire = aggregateSerializedPublicKeys(
  keys.map((k) => k.toBytes()),
  true,
);
console.log(
  '  aggregated from bytes gives the same signature:',
  fromWire.toHex() === aggregate.toHex(),
);
console.log('  and the same key:', keysFromWire.toHex() === aggregateKey.toHex());
assert.equal(fromWire.toHex(), aggregate.toHex());

// --- different messages --------------------------------------------------------------------------
const messages = committee.map((_, i) => text.encode(`vote ${i}: yes`));
const votes = committee.map((sk, i) => sk.sign(messages[i]));
const votesAggregate = aggregateSignatures(votes);
const distinct = aggregateVerify(messages, keys, votesAggregate);
const shuffled = aggregateVerify(messages.slice().reverse(), keys, votesAggregate);
console.log(
  `${committee.length} signatures on ${messages.length} different messages, one aggregate`,
);
console.log('  aggregateVerify:', distinct);
console.log('  aggregateVerify with the messages in the wrong order:', shuffled);
assert.equal(distinct, true);
assert.equal(shuffled, false);

// --- blinded sums ----------------------------------------------------------------------------------
// Each (key, signature) pair is multiplied by a fresh random 64-bit scalar before adding, so that
// invalid signatures cannot cancel each other out. The signatures are given as bytes and checked
// (not at infinity, in G2); the keys are used as they are.
const sets = keys.map((pk, i) => ({ pk, sig: signatures[i].toBytes() }));
const blinded = aggregateWithRandomness(sets);
console.log('blinded sum of the committee (different every call)');
console.log('  verifies for the common message:', verify(message, blinded.pk, blinded.sig));
assert.equal(verify(message, blinded.pk, blinded.sig), true);

// The promise form does the random draw, the checks and the multiplications off the JavaScript
// thread; decoding happens in the call.
const later = await asyncAggregateWithRandomness(sets);
console.log(
  '  asyncAggregateWithRandomness result verifies:',
  verify(message, later.pk, later.sig),
);
assert.equal(verify(message, later.pk, later.sig), true);

// A signature at infinity is refused: thrown by the synchronous form, a rejection of the promise.
const infinity = new Uint8Array(96);
infinity[0] = 0xc0;
const withInfinity = [...sets, { pk: keys[0], sig: infinity }];
assert.throws(
  () => aggregateWithRandomness(withInfinity),
  (err) => {
    console.log(`  aggregateWithRandomness with a signature at infinity throws ${err.code}`);
    return err.code === 'BLST_PK_IS_INFINITY';
  },
);
await assert.rejects(asyncAggregateWithRandomness(withInfinity), (err) => {
  console.log(`  asyncAggregateWithRandomness rejects with ${err.code}: ${err.message}`);
  return err.code === 'GenericFailure' && err.message === 'Public key is infinity';
});

// Keys read without validation are not checked by the sums unless asked: the proof of possession
// and the validation of each key are the caller's job before aggregating them.
const unchecked = PublicKey.fromBytes(Uint8Array.from([0xc0, ...new Uint8Array(47)])); // decodes
assert.throws(
  () => aggregatePublicKeys([...keys, unchecked], true),
  (err) => {
    console.log(`aggregatePublicKeys(keys, true) refuses a key at infinity: ${err.code}`);
    return err.code === 'BLST_PK_IS_INFINITY';
  },
);
