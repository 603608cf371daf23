// EIP-2333 key derivation: a master secret key from a seed, and child keys from it, index by
// index along a path such as m/12381/3600/0/0/0.
//
//   node examples/eip2333.mjs
//
// EXAMPLE SEEDS ONLY. The first seed is a published EIP-2333 test vector, used here to show that
// the derivation gives the published keys: everyone knows it, so never use it for a real key. The
// second is a throwaway from crypto.randomBytes for this run; a real seed also comes from a secure
// random source (or from a mnemonic) and is kept secret.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { SecretKey } from 'korvane-sig';

const fromHex = (hex) => Uint8Array.from(Buffer.from(hex.replace(/^0x/, ''), 'hex'));

// --- a published test vector (test case 0 of EIP-2333) -----------------------------------------
const vectorSeed = fromHex(
  'c55257c360c07c72029aebc1b53c05ed0362ada38ead3e3e9efa3708e53495531f09a6987599d18264c1e1c92f2cf141630c7a3c4ab7c81b2f001698e7463b04',
);
const vectorMaster = SecretKey.deriveMasterEip2333(vectorSeed);
const vectorChild = vectorMaster.deriveChildEip2333(0);
console.log('test vector');
console.log('  master key:', vectorMaster.toHex());
console.log('  child 0:   ', vectorChild.toHex());
assert.equal(
  vectorMaster.toHex(),
  '0x0d7359d57963ab8fbbde1852dcf553fedbc31f464d80ee7d40ae683122b45070',
);
assert.equal(
  vectorChild.toHex(),
  '0x2d18bd6c14e6d15bf8b5085c9b74f3daae3b03cc2014770a599d8c1539e50f8e',
);
console.log('  both match the published values');

// --- a key tree from a fresh seed --------------------------------------------------------------
/** Derives the key at a path like "m/12381/3600/0/0/0" from the master key. */
function derivePath(master, path) {
  const [root, ...indices] = path.split('/');
  assert.equal(root, 'm');
  return indices.reduce((key, index) => key.deriveChildEip2333(Number(index)), master);
}

const seed = randomBytes(32); // example only: at least 32 bytes, secret
const master = SecretKey.deriveMasterEip2333(seed);

// The usual validator layout: withdrawal key m/12381/3600/i/0, signing key m/12381/3600/i/0/0.
console.log('keys from a fresh random seed');
for (const i of [0, 1]) {
  const withdrawal = derivePath(master, `m/12381/3600/${i}/0`);
  const signing = derivePath(master, `m/12381/3600/${i}/0/0`);
  console.log(`  validator ${i} withdrawal public key:`, withdrawal.toPublicKey().toHex());
  console.log(`  validator ${i} signing public key:   `, signing.toPublicKey().toHex());
}

// Derivation is deterministic: the same seed and path always give the same key, so the seed alone
// is the backup of the whole tree. Deriving a child leaves the parent unchanged.
const again = derivePath(SecretKey.deriveMasterEip2333(seed), 'm/12381/3600/0/0/0');
const first = derivePath(master, 'm/12381/3600/0/0/0');
console.log('  same seed, same path, same key:', again.toHex() === first.toHex());
assert.equal(again.toHex(), first.toHex());
seed.fill(0); // done with the seed: wipe our copy

// Indices are unsigned 32-bit integers; any other Number is converted (-1 becomes 4294967295),
// and a non-Number is refused.
assert.equal(master.deriveChildEip2333(-1).toHex(), master.deriveChildEip2333(4294967295).toHex());
const refused = (label, fn, code) =>
  assert.throws(fn, (err) => {
    console.log(`  ${label} is refused: ${err.code} (${err.message})`);
    return err.code === code;
  });
refused('a string index', () => master.deriveChildEip2333('0'), 'NumberExpected');

// A seed shorter than 32 bytes is refused.
refused(
  'a 31-byte seed',
  () => SecretKey.deriveMasterEip2333(new Uint8Array(31)),
  'BLST_BAD_ENCODING',
);
