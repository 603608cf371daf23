// Threshold keys and signatures (secretKeyShare, publicKeyShare, the three recover functions,
// key.split), proofs of possession (popProve, popVerify) and point equality (equals,
// isInfinity). Shares are checked against a polynomial evaluated here with BigInt arithmetic,
// recovery against the master key, and both against bls-eth-wasm and @noble/curves.
// The errors of these functions are rows of the bad-input matrix (common/bad-input-matrix.mjs).
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { createRequire } from 'node:module';
import { before, describe, test } from 'node:test';
import { bls12_381 } from '@noble/curves/bls12-381.js';
import bls from './common/load.mjs';
import { throwsCoded } from './common/assert.mjs';
import {
  GROUP_ORDER as R,
  keyAtInfinity,
  keyOutsideG1,
  message,
  secretKey,
  signatureAtInfinity,
  signatureOutsideG2,
} from './common/keys.mjs';
import * as P from './common/points.mjs';
import { seededRandom } from './common/random.mjs';

const require = createRequire(import.meta.url);
const { SecretKey, PublicKey, Signature } = bls;
const { fromBig, toBig, toHex } = P;

const hexOf = (x) => toHex(x.toBytes());
const sha256 = (text) => createHash('sha256').update(text).digest();
const POP_DST = 'BLS_POP_BLS12381G2_XMD:SHA-256_SSWU_RO_POP_';

// --- the polynomial, computed here -------------------------------------------------------------

/** k coefficients from fromKeygen over ikm derived from `label`: the same on every run. */
const coefficientsFor = (label, k) =>
  Array.from({ length: k }, (_, j) => SecretKey.fromKeygen(sha256(`${label} coefficient ${j}`)));
const idBytes = (n) => fromBig(BigInt(n), 32);
const idValue = (id) => (typeof id === 'number' ? BigInt(id) : toBig(id));
/** f(x) = Σ c_j x^j mod r, by Horner's rule, as the 32 bytes of a secret key. */
function shareBytes(coefficients, id) {
  const x = idValue(id);
  const f = coefficients.reduceRight((acc, c) => (acc * x + toBig(c.toBytes())) % R, 0n);
  return toHex(fromBig(f, 32));
}
/** The other form of an id: a Number as its 32 bytes, 32 bytes below 2^32 as a Number. */
function otherForm(id) {
  if (typeof id === 'number') return idBytes(id);
  const v = toBig(id);
  return v < 2n ** 32n ? Number(v) : null;
}

// Ids for id kind `kind`: 1..n as Numbers, as 32 bytes, or alternating; hashes reduced below r;
// or ids at the ends of both ranges.
function idsOf(kind, n) {
  const numbers = Array.from({ length: n }, (_, i) => i + 1);
  switch (kind) {
    case 'number':
      return numbers;
    case 'bytes':
      return numbers.map(idBytes);
    case 'mixed':
      return numbers.map((i) => (i % 2 ? i : idBytes(i)));
    case 'hash':
      return numbers.map((i) => fromBig(toBig(sha256(`id ${i}`)) % R, 32));
    case 'edge':
      return [2 ** 32 - 1, fromBig(R - 1n, 32), idBytes(2 ** 32), 1].slice(0, n);
    default:
      throw new Error(kind);
  }
}
const describeId = (id) => (typeof id === 'number' ? String(id) : `0x${toHex(id)}`);

// --- subsets -----------------------------------------------------------------------------------

function* subsets(n, k, start = 0, prefix = []) {
  if (prefix.length === k) {
    yield prefix;
    return;
  }
  for (let i = start; i <= n - (k - prefix.length); i++)
    yield* subsets(n, k, i + 1, [...prefix, i]);
}
function shuffled(list, random) {
  const out = [...list];
  for (let i = out.length - 1; i > 0; i--) {
    const j = Math.floor(random() * (i + 1));
    [out[i], out[j]] = [out[j], out[i]];
  }
  return out;
}

/**
 * Recovery from the shares at `indices` (in that order): the secret, the public key and the
 * signature of `msg`, as hex. `parts` holds, per share, its id, secret key (when known), public
 * key and signature of `msg`.
 */
function recovered(parts, indices) {
  const picked = indices.map((i) => parts[i]);
  const ids = picked.map((p) => p.id);
  const sk = picked[0].sk
    ? bls.recoverSecretKey(
        picked.map((p) => p.sk),
        ids,
      )
    : null;
  const pk = bls.recoverPublicKey(
    picked.map((p) => p.pk),
    ids,
  );
  const sig = bls.recoverSignature(
    picked.map((p) => p.sig),
    ids,
  );
  if (sk) assert.ok(sk instanceof SecretKey);
  assert.ok(pk instanceof PublicKey && sig instanceof Signature);
  return { sk: sk && hexOf(sk), pk: hexOf(pk), sig: hexOf(sig) };
}
const partsOf = (shares, ids, msg) =>
  shares.map((sk, i) => ({ id: ids[i], sk, pk: sk.toPublicKey(), sig: sk.sign(msg) }));
const masterOf = (sk, msg) => ({
  sk: hexOf(sk),
  pk: hexOf(sk.toPublicKey()),
  sig: hexOf(sk.sign(msg)),
});

/**
 * Every k-subset of the parts recovers the master (all of them for small n, else a seeded
 * sample), in any order of the pairs (share, id); so do all n parts; k − 1 parts, and k parts
 * with their ids rotated, recover something else.
 */
function checkRecovery(t, parts, k, master, sample) {
  const n = parts.length;
  const random = seededRandom(t);
  const chosen = sample
    ? Array.from({ length: sample }, () => shuffled([...parts.keys()], random).slice(0, k))
    : [...subsets(n, k)];
  for (const indices of chosen) {
    assert.deepEqual(recovered(parts, indices), master, `shares ${indices}`);
    const reordered = k > 2 ? shuffled(indices, random) : [...indices].reverse();
    assert.deepEqual(recovered(parts, reordered), master, `shares ${reordered}`);
  }
  if (n > k) assert.deepEqual(recovered(parts, [...parts.keys()]), master, 'all n shares');
  if (k === 1) return;
  const few = shuffled([...parts.keys()], random).slice(0, k - 1);
  const got = recovered(parts, few);
  for (const what of ['sk', 'pk', 'sig']) {
    if (master[what]) assert.notEqual(got[what], master[what], `${what} from shares ${few}`);
  }
  // Each share must be weighted by its own id: the same shares with the ids rotated miss.
  const indices = chosen[0];
  const rotated = indices.map((i, j) => ({ ...parts[i], id: parts[indices[(j + 1) % k]].id }));
  const wrong = recovered(rotated, [...rotated.keys()]);
  for (const what of ['sk', 'pk', 'sig']) {
    if (master[what]) assert.notEqual(wrong[what], master[what], `${what} with rotated ids`);
  }
}

// --- shares and recovery over (k, n) ----------------------------------------------------------

describe('shares and recovery over (k, n)', () => {
  // [k, n, id kind, sampled subsets (none: every k-subset)]
  const rows = [
    [1, 1, 'number'],
    [1, 3, 'bytes'],
    [2, 3, 'mixed'],
    [3, 5, 'mixed'],
    [3, 5, 'number'],
    [5, 5, 'hash'],
    [3, 4, 'edge'],
    [67, 100, 'mixed', 3],
    // Enough shares that the Lagrange coefficients are computed in rows over the worker pool.
    [200, 200, 'hash', 1],
  ];
  for (const [k, n, kind, sample] of rows) {
    const label = `${k}-of-${n}, ${kind} ids`;
    const coefficients = coefficientsFor(label, k);
    const commitments = coefficients.map((c) => c.toPublicKey());
    const ids = idsOf(kind, n);
    const msg = message(1000 * k + n);

    test(`${label}: shares are f(id), their keys are publicKeyShare, either id form`, () => {
      const shares = ids.map((id) => bls.secretKeyShare(coefficients, id));
      shares.forEach((share, i) => {
        const at = `id ${describeId(ids[i])}`;
        assert.ok(share instanceof SecretKey, at);
        assert.equal(hexOf(share), shareBytes(coefficients, ids[i]), at);
      });
      // Every id of the small rows; a few of the large one (a share of its key is 67 products).
      const checked = n > 10 ? [0, 1, 2, 50, n - 1] : [...ids.keys()];
      for (const i of checked) {
        const at = `id ${describeId(ids[i])}`;
        const pkShare = bls.publicKeyShare(commitments, ids[i]);
        assert.ok(pkShare instanceof PublicKey, at);
        assert.equal(hexOf(pkShare), hexOf(shares[i].toPublicKey()), at);
        const other = otherForm(ids[i]);
        if (other === null) continue;
        assert.equal(hexOf(bls.secretKeyShare(coefficients, other)), hexOf(shares[i]), at);
        assert.equal(hexOf(bls.publicKeyShare(commitments, other)), hexOf(pkShare), at);
      }
    });

    test(`${label}: k shares recover the master key, its public key and its signature`, (t) => {
      const shares = ids.map((id) => bls.secretKeyShare(coefficients, id));
      checkRecovery(t, partsOf(shares, ids, msg), k, masterOf(coefficients[0], msg), sample);
    });
  }

  test('k = 1: every share is the key, and one share recovers itself whatever its id', () => {
    const sk = secretKey(7);
    const msg = message(7);
    const ids = [1, 7, 2 ** 32 - 1, idBytes(2 ** 32), fromBig(R - 1n, 32)];
    for (const id of ids) {
      const at = `id ${describeId(id)}`;
      assert.equal(hexOf(bls.secretKeyShare([sk], id)), hexOf(sk), at);
      assert.equal(hexOf(bls.publicKeyShare([sk.toPublicKey()], id)), hexOf(sk.toPublicKey()), at);
      assert.equal(hexOf(bls.recoverSecretKey([sk], [id])), hexOf(sk), at);
      assert.equal(
        hexOf(bls.recoverPublicKey([sk.toPublicKey()], [id])),
        hexOf(sk.toPublicKey()),
        at,
      );
      assert.equal(hexOf(bls.recoverSignature([sk.sign(msg)], [id])), hexOf(sk.sign(msg)), at);
    }
  });

  test('points at infinity add nothing to a recovery or a key share', () => {
    const sk = secretKey(8);
    const pk = sk.toPublicKey();
    const sig = sk.sign(message(8));
    // For ids 1 and 2 the weights at 0 are 2 and −1: the first point counts twice.
    for (const [Class, point, infinity, recover, sum] of [
      [PublicKey, pk, keyAtInfinity(), bls.recoverPublicKey, bls.aggregatePublicKeys],
      [Signature, sig, signatureAtInfinity(), bls.recoverSignature, bls.aggregateSignatures],
    ]) {
      const name = Class.name;
      assert.equal(hexOf(recover([point, infinity], [1, 2])), hexOf(sum([point, point])), name);
      const nothing = recover([infinity, infinity], [1, 2]);
      assert.ok(nothing instanceof Class && nothing.isInfinity(), name);
      assert.equal(hexOf(nothing), hexOf(infinity), name);
    }
    assert.equal(hexOf(bls.publicKeyShare([pk, keyAtInfinity()], 9)), hexOf(pk));
    assert.equal(
      hexOf(bls.publicKeyShare([keyAtInfinity(), keyAtInfinity()], 9)),
      hexOf(keyAtInfinity()),
    );
  });
});

// --- key.split ---------------------------------------------------------------------------------

describe('key.split', () => {
  test('count shares and threshold commitments of a polynomial whose constant term is the key', (t) => {
    for (const [k, n] of [
      [1, 1],
      [1, 4],
      [2, 3],
      [3, 5],
      [4, 4],
    ]) {
      const at = `${k}-of-${n}`;
      const master = secretKey(100 + 10 * k + n);
      const { shares, commitments } = master.split(k, n);
      assert.equal(shares.length, n, at);
      assert.equal(commitments.length, k, at);
      assert.ok(
        shares.every((s) => s.constructor === SecretKey),
        at,
      );
      assert.ok(
        commitments.every((c) => c.constructor === PublicKey),
        at,
      );
      assert.equal(hexOf(commitments[0]), hexOf(master.toPublicKey()), at);
      // Share i is f(i + 1): its key is the commitments' share for that id.
      shares.forEach((s, i) => {
        assert.equal(hexOf(bls.publicKeyShare(commitments, i + 1)), hexOf(s.toPublicKey()), at);
      });
      if (k === 1)
        assert.ok(
          shares.every((s) => hexOf(s) === hexOf(master)),
          at,
        );
      else assert.equal(new Set(shares.map(hexOf)).size, n, `${at}: distinct shares`);
      const ids = shares.map((_, i) => i + 1);
      const msg = message(k);
      checkRecovery(t, partsOf(shares, ids, msg), k, masterOf(master, msg));
    }
  });

  test('every call draws fresh coefficients after the key; with threshold 1 there are none', () => {
    const master = secretKey(110);
    const a = master.split(2, 3);
    const b = master.split(2, 3);
    assert.equal(hexOf(a.commitments[0]), hexOf(b.commitments[0]));
    assert.notEqual(hexOf(a.commitments[1]), hexOf(b.commitments[1]));
    a.shares.forEach((s, i) => assert.notEqual(hexOf(s), hexOf(b.shares[i])));
    const [one, again] = [master.split(1, 2), master.split(1, 2)];
    assert.deepEqual(one.shares.map(hexOf), again.shares.map(hexOf));
  });

  test('a key of a subclass splits too; its shares are SecretKey', () => {
    class Mine extends SecretKey {}
    const master = Mine.fromBytes(secretKey(111).toBytes());
    const { shares, commitments } = master.split(2, 3);
    assert.ok(shares.every((s) => s.constructor === SecretKey));
    assert.equal(hexOf(commitments[0]), hexOf(master.toPublicKey()));
    assert.equal(hexOf(bls.recoverSecretKey([shares[2], shares[0]], [3, 1])), hexOf(master));
  });
});

// --- interoperability with bls-eth-wasm ---------------------------------------------------------

describe('threshold interoperability with bls-eth-wasm', () => {
  const eth = require('bls-eth-wasm');
  before(() => eth.init(eth.BLS12_381));

  const k = 3;
  const coefficients = coefficientsFor('bls-eth-wasm', k);
  const commitments = coefficients.map((c) => c.toPublicKey());
  const msg = message(3005);
  const masterSig = hexOf(coefficients[0].sign(msg));
  // Small integers (its Id.setInt) and 32-byte values (its Id.deserialize, big-endian in its
  // Ethereum mode), hash-derived so that they use the whole range.
  const ID_SETS = {
    'small integers': [1, 2, 3, 4, 5, 1000, 2 ** 31 - 1],
    '32-byte values': [...idsOf('hash', 5), fromBig(R - 1n, 32)],
  };
  const theirId = (id) => {
    const out = new eth.Id();
    if (typeof id === 'number') out.setInt(id);
    else out.deserialize(id);
    return out;
  };
  const theirs = (Class, bytes) => {
    const out = new eth[Class]();
    out.deserialize(bytes);
    return out;
  };
  const eachSubset = (n, fn) => {
    for (const indices of subsets(n, k)) fn(indices);
  };

  for (const [what, ids] of Object.entries(ID_SETS)) {
    test(`${what}: its shares equal ours byte for byte, secret and public`, () => {
      const msk = coefficients.map((c) => theirs('SecretKey', c.toBytes()));
      const mpk = msk.map((s) => s.getPublicKey());
      assert.deepEqual(
        mpk.map((p) => toHex(p.serialize())),
        commitments.map(hexOf),
      );
      for (const id of ids) {
        const at = `id ${describeId(id)}`;
        const sk = new eth.SecretKey();
        sk.share(msk, theirId(id));
        assert.equal(toHex(sk.serialize()), hexOf(bls.secretKeyShare(coefficients, id)), at);
        const pk = new eth.PublicKey();
        pk.share(mpk, theirId(id));
        assert.equal(toHex(pk.serialize()), hexOf(bls.publicKeyShare(commitments, id)), at);
      }
    });

    test(`${what}: each library recovers the other's shares to the master`, () => {
      const ours = ids.map((id) => bls.secretKeyShare(coefficients, id));
      const oursSigs = ours.map((s) => s.sign(msg));
      const theirSks = ours.map((s) => theirs('SecretKey', s.toBytes()));
      const theirSigs = theirSks.map((s) => s.sign(msg));
      const theirPks = theirSks.map((s) => s.getPublicKey());
      // Their signatures of the shares are ours.
      assert.deepEqual(
        theirSigs.map((s) => toHex(s.serialize())),
        oursSigs.map(hexOf),
      );
      eachSubset(ids.length, (indices) => {
        const at = `ids ${indices.map((i) => describeId(ids[i]))}`;
        const pick = (list) => indices.map((i) => list[i]);
        const theirIds = pick(ids).map(theirId);
        // Theirs recovered by us.
        const sigs = pick(theirSigs).map((s) => Signature.fromBytes(s.serialize()));
        assert.equal(hexOf(bls.recoverSignature(sigs, pick(ids))), masterSig, at);
        const pks = pick(theirPks).map((p) => PublicKey.fromBytes(p.serialize()));
        assert.equal(hexOf(bls.recoverPublicKey(pks, pick(ids))), hexOf(commitments[0]), at);
        const sks = pick(theirSks).map((s) => SecretKey.fromBytes(s.serialize()));
        assert.equal(hexOf(bls.recoverSecretKey(sks, pick(ids))), hexOf(coefficients[0]), at);
        // Ours recovered by them.
        const sig = new eth.Signature();
        sig.recover(
          pick(oursSigs).map((s) => theirs('Signature', s.toBytes())),
          theirIds,
        );
        assert.equal(toHex(sig.serialize()), masterSig, at);
        const pk = new eth.PublicKey();
        pk.recover(
          pick(ours).map((s) => theirs('PublicKey', s.toPublicKey().toBytes())),
          theirIds,
        );
        assert.equal(toHex(pk.serialize()), hexOf(commitments[0]), at);
        const sk = new eth.SecretKey();
        sk.recover(
          pick(ours).map((s) => theirs('SecretKey', s.toBytes())),
          theirIds,
        );
        assert.equal(toHex(sk.serialize()), hexOf(coefficients[0]), at);
      });
    });
  }
});

// --- proofs of possession ---------------------------------------------------------------------

describe('popProve and popVerify', () => {
  const noble = bls12_381.longSignatures;
  const sk = secretKey(60);
  const pk = sk.toPublicKey();
  const proof = sk.popProve();
  const nobleProof = (skBytes, message) =>
    Signature.fromBytes(noble.Signature.toBytes(noble.sign(noble.hash(message, POP_DST), skBytes)));

  test('a key verifies its own proof, from either encoding of the key', () => {
    assert.ok(proof instanceof Signature);
    assert.equal(hexOf(sk.popProve()), hexOf(proof), 'deterministic');
    assert.equal(bls.popVerify(pk, proof), true);
    assert.equal(bls.popVerify(PublicKey.fromBytes(pk.toBytes(false)), proof), true);
    assert.equal(bls.popVerify(pk, Signature.fromBytes(proof.toBytes(false))), true);
  });

  test("another key's proof, or its own bytes signed otherwise, is false", () => {
    const other = secretKey(61);
    assert.equal(bls.popVerify(pk, other.popProve()), false);
    assert.equal(bls.popVerify(other.toPublicKey(), proof), false);
    // The key's compressed bytes signed under the signature tag: a valid signature, not a proof.
    const plain = sk.sign(pk.toBytes());
    assert.equal(bls.verify(pk.toBytes(), pk, plain), true);
    assert.equal(bls.popVerify(pk, plain), false);
    // The proof tag over the uncompressed bytes: the proof covers the compressed ones only.
    assert.equal(bls.popVerify(pk, nobleProof(sk.toBytes(), pk.toBytes(false))), false);
  });

  test('the key at infinity, keys outside G1 and proofs outside G2 are false', () => {
    // With the key and the proof both at infinity the pairing equation holds: only the key check
    // can refuse it.
    assert.equal(bls.popVerify(keyAtInfinity(), signatureAtInfinity()), false);
    assert.equal(bls.popVerify(keyAtInfinity(), proof), false);
    assert.equal(bls.popVerify(pk, signatureAtInfinity()), false);
    assert.equal(bls.popVerify(keyOutsideG1(), proof), false);
    assert.equal(bls.popVerify(pk, signatureOutsideG2()), false);
    // The key shifted by a point of cofactor order pairs as the key does: its proof (the same
    // secret over the shifted key's bytes) passes the pairing, and only the subgroup check of the
    // key refuses it.
    const shifted = bls.aggregatePublicKeys([pk, PublicKey.fromBytes(P.G1_TORSION)]);
    throwsCoded(() => shifted.keyValidate(), 'BLST_POINT_NOT_IN_GROUP');
    const shiftedProof = nobleProof(sk.toBytes(), shifted.toBytes());
    assert.equal(bls.popVerify(shifted, shiftedProof), false);
  });

  test('@noble/curves: the same proof bytes, and its proofs verify here and ours there', () => {
    for (const i of [60, 62, 63]) {
      const key = secretKey(i);
      const pkBytes = key.toPublicKey().toBytes();
      assert.equal(hexOf(key.popProve()), hexOf(nobleProof(key.toBytes(), pkBytes)), `key ${i}`);
      assert.equal(
        noble.verify(key.popProve().toBytes(), noble.hash(pkBytes, POP_DST), pkBytes),
        true,
      );
    }
    const { secretKey: nobleSk, publicKey } = noble.keygen(
      createHash('sha384').update('noble key').digest(),
    );
    const nobleKey = PublicKey.fromBytes(publicKey.toBytes());
    assert.equal(bls.popVerify(nobleKey, nobleProof(nobleSk, publicKey.toBytes())), true);
  });
});

// --- equals and isInfinity --------------------------------------------------------------------

describe('equals and isInfinity', () => {
  const [a, b] = [secretKey(70), secretKey(71)];
  // b' with scalar r − b: b + b' is the point at infinity, computed rather than decoded.
  const minusB = SecretKey.fromBytes(fromBig(R - toBig(b.toBytes()), 32));
  const msg = message(70);
  const rows = [
    {
      Class: PublicKey,
      x: a.toPublicKey(),
      y: b.toPublicKey(),
      sum: bls.aggregatePublicKeys([a.toPublicKey(), b.toPublicKey()]),
      sumOfScalars: SecretKey.fromBytes(
        fromBig((toBig(a.toBytes()) + toBig(b.toBytes())) % R, 32),
      ).toPublicKey(),
      infinity: bls.aggregatePublicKeys([b.toPublicKey(), minusB.toPublicKey()]),
      encodings: [P.G1_IDENTITY, P.G1_IDENTITY_UNCOMPRESSED],
      offGroup: [P.G1_NOT_IN_GROUP, P.G1_NOT_IN_GROUP_UNCOMPRESSED],
      foreign: a.sign(msg),
    },
    {
      Class: Signature,
      x: a.sign(msg),
      y: b.sign(msg),
      sum: bls.aggregateSignatures([a.sign(msg), b.sign(msg)]),
      sumOfScalars: SecretKey.fromBytes(
        fromBig((toBig(a.toBytes()) + toBig(b.toBytes())) % R, 32),
      ).sign(msg),
      infinity: bls.aggregateSignatures([b.sign(msg), minusB.sign(msg)]),
      encodings: [P.G2_IDENTITY, P.G2_IDENTITY_UNCOMPRESSED],
      offGroup: [P.G2_NOT_IN_GROUP, P.G2_NOT_IN_GROUP_UNCOMPRESSED],
      foreign: a.toPublicKey(),
    },
  ];
  for (const { Class, x, y, sum, sumOfScalars, infinity, encodings, offGroup, foreign } of rows) {
    const name = Class.name;
    test(`${name}: the same point from any encoding or computation is equal, others are not`, () => {
      const again = (point, compressed) => Class.fromBytes(point.toBytes(compressed));
      for (const copy of [x, again(x, true), again(x, false)]) {
        assert.equal(x.equals(copy), true);
        assert.equal(copy.equals(x), true);
      }
      assert.equal(x.equals(y), false);
      assert.equal(y.equals(x), false);
      assert.equal(sum.equals(sumOfScalars), true);
      assert.equal(sum.equals(x), false);
      const [compressed, uncompressed] = offGroup.map((bytes) => Class.fromBytes(bytes));
      assert.equal(compressed.equals(uncompressed), true, 'outside the group');
      assert.equal(compressed.equals(x), false, 'outside the group');
      class Sub extends Class {}
      assert.equal(Sub.fromBytes(x.toBytes()).equals(x), true, 'a subclass instance');
      assert.equal(x.equals(Sub.fromBytes(x.toBytes(false))), true, 'a subclass instance');
    });

    test(`${name}: isInfinity, decoded or computed`, () => {
      const decoded = encodings.map((bytes) => Class.fromBytes(bytes));
      for (const point of [...decoded, infinity]) {
        assert.equal(point.isInfinity(), true);
        assert.equal(point.equals(decoded[0]), true);
        assert.equal(point.equals(x), false);
        assert.equal(x.equals(point), false);
      }
      for (const point of [x, y, sum, Class.fromBytes(offGroup[0])]) {
        assert.equal(point.isInfinity(), false);
      }
    });

    test(`${name}: equals with anything but a ${name} throws the instance reader's error`, () => {
      const error = `Failed to recover \`${name}\` type from napi value`;
      for (const other of [foreign, x.toBytes(), undefined, {}, a]) {
        throwsCoded(() => x.equals(other), 'InvalidArg', error);
      }
    });
  }
});
