// Signing and verifying: a key pair, a signature, its byte and text forms, and how a verifier
// that receives keys and signatures as bytes from elsewhere decodes and checks them.
//
//   node examples/sign-verify.mjs
//
// EXAMPLE KEY ONLY: the key below is a throwaway made from crypto.randomBytes for this run and
// never stored. A real key also starts from 32 or more bytes of crypto.randomBytes, kept secret.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { PublicKey, SecretKey, Signature, verify } from 'korvane-sig';

const text = new TextEncoder();

// --- the signer ----------------------------------------------------------------------------------
const ikm = randomBytes(32); // example only: input key material for a throwaway key
const secretKey = SecretKey.fromKeygen(ikm);
ikm.fill(0); // the key holds its own copy; wipe ours
const message = text.encode('transfer 10 coins to alice');
const signature = secretKey.sign(message);

// What the signer publishes: 48-byte key, 96-byte signature (or their "0x" hex text).
const wireKey = secretKey.toPublicKey().toBytes();
const wireSignature = signature.toBytes();
console.log('public key (48 bytes):', secretKey.toPublicKey().toHex());
console.log('signature (96 bytes): ', signature.toHex());
console.log('signing is deterministic:', secretKey.sign(message).toHex() === signature.toHex());

// --- the verifier ----------------------------------------------------------------------------------
// Bytes from outside are untrusted: decode with validation, so a key at infinity or a point
// outside its prime-order subgroup is refused here with a coded error.
function decode(keyBytes, signatureBytes) {
  try {
    return {
      pk: PublicKey.fromBytes(keyBytes, true),
      sig: Signature.fromBytes(signatureBytes, true),
    };
  } catch (err) {
    console.log(`  refused while decoding: ${err.code} (${err.message})`);
    return null;
  }
}

const received = decode(wireKey, wireSignature);
const genuine = verify(message, received.pk, received.sig);
const altered = verify(text.encode('transfer 99 coins to alice'), received.pk, received.sig);
console.log('genuine message verifies:', genuine);
console.log('altered message verifies:', altered);
assert.equal(genuine, true);
assert.equal(altered, false);

// A signature with one flipped bit either fails to decode or fails to verify; it never throws
// from verify itself.
const flipped = Uint8Array.from(wireSignature);
flipped[50] ^= 0x01;
console.log('signature with one bit flipped:');
const damaged = decode(wireKey, flipped);
if (damaged) {
  const result = verify(message, damaged.pk, damaged.sig);
  console.log('  decodes, verifies:', result);
  assert.equal(result, false);
}

// The key at infinity (0xc0 then zeros) is well-formed bytes but never a usable key.
const infinity = new Uint8Array(48);
infinity[0] = 0xc0;
console.log('public key at infinity:');
assert.equal(decode(infinity, wireSignature), null);

// Hex text round-trips too; fromHex accepts text with or without the 0x prefix.
const fromText = PublicKey.fromHex(received.pk.toHex().slice(2), true);
console.log('key read back from hex verifies:', verify(message, fromText, received.sig));
assert.equal(verify(message, fromText, received.sig), true);
