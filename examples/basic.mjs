// Makes a secret key, signs a message with it, and prints the key pair and the signature.
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const { SecretKey } = require('../index.js');

// In real use the key material comes from a secure random source, for example crypto.randomBytes.
const ikm = new TextEncoder().encode('korvane-sig example key material, 32+ bytes long');
const secretKey = SecretKey.fromKeygen(ikm);
const publicKey = secretKey.toPublicKey();

const message = new TextEncoder().encode('hello, BLS');
const signature = secretKey.sign(message);

console.log('message:   ', new TextDecoder().decode(message));
console.log('public key:', publicKey.toHex());
console.log('signature: ', signature.toHex());
