// A 3-of-5 threshold key: a master key split into five shares, any three of which sign for it.
// The dealer makes the master key's proof of possession (which a registry asks for before the key
// may join an aggregate), splits the key and publishes the commitments; each holder checks its
// share; three holders sign a message; a combiner checks their signatures, recovers the master
// key's signature and verifies it against the master public key.
//
//   node examples/threshold.mjs
//
// EXAMPLE KEYS ONLY: the master key is a throwaway made from crypto.randomBytes for this run, and
// nothing is stored. A real one also starts from 32 or more bytes of secure randomness.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import {
  PublicKey,
  SecretKey,
  Signature,
  popVerify,
  publicKeyShare,
  recoverPublicKey,
  recoverSignature,
  verify,
} from 'korvane-sig';

const THRESHOLD = 3;
const HOLDERS = 5;
const msg = new TextEncoder().encode('transfer 10 to account 42, nonce 7');

// --- dealing -----------------------------------------------------------------------------------
let master = SecretKey.fromKeygen(randomBytes(32)); // example only
const masterPk = master.toPublicKey();

// The proof of possession signs the key's own public key, so it is made with the master key
// itself, before the key is split and dropped: a share's popProve proves only the share's key.
const proof = master.popProve();

// shares[i] goes to the holder with id i + 1, and to nobody else; the commitments are public.
const { shares, commitments } = master.split(THRESHOLD, HOLDERS);
const masterSig = master.sign(msg); // only to compare with the recovered signature below
master = null; // the dealer keeps no master key: from here on only the shares can sign
assert.ok(commitments[0].equals(masterPk));
console.log(`${THRESHOLD}-of-${HOLDERS} key, master public key ${masterPk.toHex()}`);
console.log(`  ${shares.length} shares, ${commitments.length} commitments`);

// What a holder receives is bytes: its share, and the commitments (decoded with validation).
const published = commitments.map((c) => c.toBytes());
const received = published.map((bytes) => PublicKey.fromBytes(bytes, true));

// Each holder checks the share it was dealt against the published commitments.
for (const [i, share] of shares.entries()) {
  const id = i + 1;
  assert.ok(publicKeyShare(received, id).equals(share.toPublicKey()), `holder ${id}'s share`);
}
console.log('  every holder checked its share against the commitments');

// --- signing -----------------------------------------------------------------------------------
// Holders 2, 4 and 5 are online; each signs with its own share and sends (id, signature bytes).
const sent = [2, 4, 5].map((id) => ({ id, sig: shares[id - 1].sign(msg).toBytes() }));

// The combiner decodes each signature with validation and checks it against the holder's public
// key, computed from the commitments: a holder that sent garbage is named here, before recovery.
const ids = sent.map((s) => s.id);
const partials = sent.map((s) => Signature.fromBytes(s.sig, true));
for (const [i, sig] of partials.entries())
  assert.ok(verify(msg, publicKeyShare(received, ids[i]), sig), `holder ${ids[i]}'s signature`);
console.log(`  holders ${ids.join(', ')} signed; each signature checked against its holder's key`);

const recovered = recoverSignature(partials, ids);
assert.ok(verify(msg, masterPk, recovered));
console.log(`  recovered signature ${recovered.toHex().slice(0, 26)}… verifies for the master key`);

// It is exactly the signature the master key would make, and any three holders give it.
assert.ok(recovered.equals(masterSig));
console.log('  it is the very signature the master key made before it was dropped');
const others = [1, 3, 4];
const again = recoverSignature(
  others.map((id) => shares[id - 1].sign(msg)),
  others,
);
assert.ok(again.equals(recovered));
console.log(`  holders ${others.join(', ')} recover the very same signature`);

// Two shares are not enough: the result is some other point, which does not verify.
const tooFew = recoverSignature(partials.slice(0, 2), ids.slice(0, 2));
assert.equal(verify(msg, masterPk, tooFew), false);
console.log('  two holders alone: the recovered signature does not verify');

// Ids can also be given as 32 bytes, big-endian: the Number n and its 32 bytes are one id.
const idBytes = (n) => {
  const bytes = new Uint8Array(32);
  new DataView(bytes.buffer).setUint32(28, n);
  return bytes;
};
assert.ok(recoverSignature(partials, ids.map(idBytes)).equals(recovered));
console.log('  the same recovery with the ids as 32-byte values');

// The holders' public keys recover the master public key too.
const holderKeys = ids.map((id) => publicKeyShare(received, id));
assert.ok(recoverPublicKey(holderKeys, ids).equals(masterPk));
console.log("  the holders' public keys recover the master public key");

// --- proof of possession -----------------------------------------------------------------------
// The registry checks the proof made before the split against the master public key. A proof is
// bound to its key and to its tag: a share's proof is no proof of the master key, and a signature
// of a message is no proof at all.
assert.ok(popVerify(masterPk, proof));
const shareProof = shares[1].popProve();
assert.ok(popVerify(publicKeyShare(received, 2), shareProof));
assert.equal(popVerify(masterPk, shareProof), false);
assert.equal(popVerify(masterPk, recovered), false);
console.log('  popVerify accepts the master key proof of possession');
console.log("  holder 2's proof proves its share's key only; a message signature proves nothing");

// --- mistakes ------------------------------------------------------------------------------------
const refused = (label, fn) =>
  assert.throws(fn, (err) => {
    console.log(`  ${label}: ${err.code} (${err.message})`);
    return typeof err.code === 'string';
  });
refused('id 0 (ids start at 1)', () => recoverSignature(partials, [0, 4, 5]));
refused('one id twice', () => recoverSignature(partials, [2, 2, 5]));
refused('fewer ids than signatures', () => recoverSignature(partials, [2, 4]));
refused('a threshold above the count', () => shares[0].split(6, 5));
