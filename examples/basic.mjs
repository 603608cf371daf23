// Makes a secret key, signs a message, verifies the signature, and checks a small batch of
// signatures from several signers in one call.
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const { SecretKey, verify, verifyMultipleAggregateSignatures } = require('../index.js');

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
