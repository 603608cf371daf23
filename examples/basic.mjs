// Makes a secret key, signs and verifies a message, checks a small batch of signatures from
// several signers in one call, and aggregates the keys and signatures of a committee.
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const {
  SecretKey,
  verify,
  verifyMultipleAggregateSignatures,
  aggregatePublicKeys,
  aggregateSignatures,
  fastAggregateVerify,
  aggregateWithRandomness,
} = require('../index.js');

const text = new TextEncoder();

// In real use key material comes from a secure random source, for example crypto.randomBytes(32).
const secretKey = SecretKey.fromKeygen(text.encode('korvane-sig example key material, 32+ bytes'));
const publicKey = secretKey.toPublicKey();

const message = text.encode('hello, BLS');
const signature = secretKey.sign(message);

console.log('message:   ', 'hello, BLS');
console.log('public key:', publicKey.toHex());
console.log('signature: ', signature.toHex());
console.log('verifies:  ', verify(message, publicKey, signature));
console.log('verifies for another message:', verify(text.encode('goodbye'), publicKey, signature));

// A batch: five signers, each signing its own message, checked in one randomised pairing test.
const sets = [];
for (let i = 0; i < 5; i++) {
  const sk = SecretKey.fromKeygen(text.encode(`signer ${i}: example key material, 32+ bytes`));
  const msg = text.encode(`block ${i}`);
  sets.push({ msg, pk: sk.toPublicKey(), sig: sk.sign(msg) });
}
console.log('batch of 5 verifies:', verifyMultipleAggregateSignatures(sets));
sets[4] = { ...sets[4], msg: text.encode('tampered') };
console.log('batch with one tampered message verifies:', verifyMultipleAggregateSignatures(sets));

// Aggregation: three signers sign one message; their keys and signatures add up to one pair.
const proposal = text.encode('proposal 7');
const signers = [0, 1, 2].map((i) =>
  SecretKey.fromKeygen(text.encode(`committee member ${i}: example key material`)),
);
const keys = signers.map((sk) => sk.toPublicKey());
const signatures = signers.map((sk) => sk.sign(proposal));
const aggregateKey = aggregatePublicKeys(keys, true);
const aggregateSignature = aggregateSignatures(signatures, true);
console.log('aggregate of 3 verifies:', verify(proposal, aggregateKey, aggregateSignature));
console.log('fastAggregateVerify over the 3 keys:', fastAggregateVerify(proposal, keys, aggregateSignature));

// Blinded aggregation: every set is weighted by a fresh random scalar before summing.
const blinded = aggregateWithRandomness(
  keys.map((pk, i) => ({ pk, sig: signatures[i].toBytes() })),
);
console.log('blinded aggregate verifies:', verify(proposal, blinded.pk, blinded.sig));
