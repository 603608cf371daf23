// The overview that `npm run example` runs: makes a secret key, signs and verifies a message,
// checks a small batch of signatures from several signers in one call, and aggregates the keys
// and signatures of a committee that signed one message.
//
//   node examples/basic.mjs
//
// EXAMPLE KEYS ONLY: every key below is a throwaway made from crypto.randomBytes for this run and
// never stored. Real keys also start from 32 or more bytes of crypto.randomBytes, kept secret.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import {
  SecretKey,
  verify,
  verifyMultipleAggregateSignatures,
  aggregatePublicKeys,
  aggregateSignatures,
  fastAggregateVerify,
  aggregateWithRandomness,
} from 'korvane-sig';

const text = new TextEncoder();
const exampleKey = () => SecretKey.fromKeygen(randomBytes(32)); // example only: throwaway key

// One signer, one message.
const secretKey = exampleKey();
const publicKey = secretKey.toPublicKey();
const message = text.encode('hello, BLS');
const signature = secretKey.sign(message);

console.log('message:   ', 'hello, BLS');
console.log('public key:', publicKey.toHex());
console.log('signature: ', signature.toHex());
const valid = verify(message, publicKey, signature);
const wrongMessage = verify(text.encode('goodbye'), publicKey, signature);
console.log('verifies:  ', valid);
console.log('verifies for another message:', wrongMessage);
assert.equal(valid, true);
assert.equal(wrongMessage, false);

// A batch: five signers, each signing its own message, checked in one randomised pairing test.
const sets = [];
for (let i = 0; i < 5; i++) {
  const sk = exampleKey();
  const msg = text.encode(`block ${i}`);
  sets.push({ msg, pk: sk.toPublicKey(), sig: sk.sign(msg) });
}
const batchValid = verifyMultipleAggregateSignatures(sets);
sets[4] = { ...sets[4], msg: text.encode('tampered') };
const batchTampered = verifyMultipleAggregateSignatures(sets);
console.log('batch of 5 verifies:', batchValid);
console.log('batch with one tampered message verifies:', batchTampered);
assert.equal(batchValid, true);
assert.equal(batchTampered, false);

// Aggregation: three signers sign one message; their keys and signatures add up to one pair.
const proposal = text.encode('proposal 7');
const signers = [0, 1, 2].map(exampleKey);
const keys = signers.map((sk) => sk.toPublicKey());
const signatures = signers.map((sk) => sk.sign(proposal));
const aggregateKey = aggregatePublicKeys(keys, true);
const aggregateSignature = aggregateSignatures(signatures, true);
const aggregateValid = verify(proposal, aggregateKey, aggregateSignature);
const fastValid = fastAggregateVerify(proposal, keys, aggregateSignature);
console.log('aggregate of 3 verifies:', aggregateValid);
console.log('fastAggregateVerify over the 3 keys:', fastValid);
assert.equal(aggregateValid, true);
assert.equal(fastValid, true);

// Blinded aggregation: every set is weighted by a fresh random scalar before summing.
const blinded = aggregateWithRandomness(
  keys.map((pk, i) => ({ pk, sig: signatures[i].toBytes() })),
);
const blindedValid = verify(proposal, blinded.pk, blinded.sig);
console.log('blinded aggregate verifies:', blindedValid);
assert.equal(blindedValid, true);
