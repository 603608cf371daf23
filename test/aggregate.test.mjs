// Plain sums (aggregatePublicKeys, aggregateSignatures and their serialized forms) and blinded
// sums (aggregateWithRandomness, asyncAggregateWithRandomness).
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { describe, test } from 'node:test';
import bls from './common/load.mjs';
import { throwsCoded } from './common/assert.mjs';
import {
  keyAtInfinity,
  keyOutsideG1,
  keySum,
  secretKey,
  signatureAtInfinity,
  signatureOutsideG2,
} from './common/keys.mjs';
import * as P from './common/points.mjs';
import { checkIdentityKeySums } from './common/identity-key-sums.mjs';
import { readVectors } from './common/vectors.mjs';

const { PublicKey, Signature } = bls;
const { hex } = P;
const MISMATCH = ['BLST_AGGR_TYPE_MISMATCH', 'Aggregation type mismatch'];

const msg = new TextEncoder().encode('aggregate me');
const keys = [0, 1, 2, 3].map(secretKey);
const pks = keys.map((k) => k.toPublicKey());
const sigs = keys.map((k) => k.sign(msg));
const hasTaskset = spawnSync('taskset', ['-c', '0', 'true']).status === 0;

describe('plain sums', () => {
  test('the sum of keys and of signatures over one message match the summed secret key', () => {
    const sk = keySum(keys);
    assert.equal(bls.aggregatePublicKeys(pks).toHex(), sk.toPublicKey().toHex());
    assert.equal(bls.aggregateSignatures(sigs).toHex(), sk.sign(msg).toHex());
    assert.equal(
      bls.aggregateSerializedPublicKeys(pks.map((p) => p.toBytes())).toHex(),
      sk.toPublicKey().toHex(),
    );
    assert.equal(
      bls.aggregateSerializedSignatures(sigs.map((s) => s.toBytes())).toHex(),
      sk.sign(msg).toHex(),
    );
    assert.equal(
      bls.verify(msg, bls.aggregatePublicKeys(pks, true), bls.aggregateSignatures(sigs, true)),
      true,
    );
  });

  test('one element gives a new instance of the same point; equal points are doubled', () => {
    const one = bls.aggregatePublicKeys([pks[0]]);
    assert.notEqual(one, pks[0]);
    assert.equal(one.toHex(), pks[0].toHex());
    assert.equal(bls.aggregateSerializedSignatures([sigs[1].toBytes()]).toHex(), sigs[1].toHex());
    assert.equal(
      bls.aggregatePublicKeys([pks[0], pks[0]]).toHex(),
      keySum([keys[0], keys[0]]).toPublicKey().toHex(),
    );
    assert.equal(
      bls.aggregateSignatures([sigs[2], sigs[2]]).toHex(),
      keySum([keys[2], keys[2]]).sign(msg).toHex(),
    );
  });

  test('compressed and uncompressed encodings mix', () => {
    const mixed = [
      pks[0].toBytes(),
      pks[1].toBytes(false),
      pks[2].toBytes(),
      pks[3].toBytes(false),
    ];
    assert.equal(
      bls.aggregateSerializedPublicKeys(mixed).toHex(),
      bls.aggregatePublicKeys(pks).toHex(),
    );
    const mixedSigs = [sigs[0].toBytes(false), sigs[1].toBytes()];
    assert.equal(
      bls.aggregateSerializedSignatures(mixedSigs).toHex(),
      bls.aggregateSignatures(sigs.slice(0, 2)).toHex(),
    );
  });

  test('empty lists fail whatever the flag', () => {
    for (const flag of [undefined, false, true]) {
      throwsCoded(() => bls.aggregatePublicKeys([], flag), ...MISMATCH);
      throwsCoded(() => bls.aggregateSignatures([], flag), ...MISMATCH);
      throwsCoded(() => bls.aggregateSerializedPublicKeys([], flag), ...MISMATCH);
      throwsCoded(() => bls.aggregateSerializedSignatures([], flag), ...MISMATCH);
    }
  });

  test('without the flag, infinity and off-subgroup points are summed; a sum may be infinity', () => {
    assert.equal(bls.aggregatePublicKeys([pks[0], keyAtInfinity()]).toHex(), pks[0].toHex());
    assert.ok(bls.aggregatePublicKeys([keyOutsideG1()]) instanceof PublicKey);
    assert.ok(bls.aggregateSignatures([signatureOutsideG2(), sigs[0]], false) instanceof Signature);
    assert.equal(
      bls.aggregatePublicKeys([keyAtInfinity(), keyAtInfinity()]).toHex(),
      keyAtInfinity().toHex(),
    );
    assert.equal(
      bls.aggregateSerializedPublicKeys([P.G1_IDENTITY], null).toHex(),
      '0xc0' + '00'.repeat(47),
    );
  });

  test('with the flag: keys at infinity and off-group points fail, a signature at infinity passes', () => {
    throwsCoded(
      () => bls.aggregatePublicKeys([pks[0], keyAtInfinity()], true),
      'BLST_PK_IS_INFINITY',
      'Public key is infinity',
    );
    throwsCoded(
      () => bls.aggregateSerializedPublicKeys([pks[0].toBytes(), P.G1_IDENTITY], true),
      'BLST_PK_IS_INFINITY',
      'Public key is infinity',
    );
    throwsCoded(
      () => bls.aggregatePublicKeys([keyOutsideG1()], true),
      'BLST_POINT_NOT_IN_GROUP',
      'Point not in group',
    );
    throwsCoded(
      () => bls.aggregateSignatures([signatureOutsideG2()], true),
      'BLST_POINT_NOT_IN_GROUP',
      'Point not in group',
    );
    throwsCoded(
      () => bls.aggregateSerializedSignatures([sigs[0].toBytes(), P.G2_NOT_IN_GROUP], true),
      'BLST_POINT_NOT_IN_GROUP',
      'Point not in group',
    );
    assert.equal(
      bls.aggregateSignatures([sigs[0], signatureAtInfinity()], true).toHex(),
      sigs[0].toHex(),
    );
    assert.equal(
      bls.aggregateSerializedSignatures([P.G2_IDENTITY], true).toHex(),
      signatureAtInfinity().toHex(),
    );
    // The lowest failing index decides.
    throwsCoded(
      () => bls.aggregatePublicKeys([keyOutsideG1(), keyAtInfinity()], true),
      'BLST_POINT_NOT_IN_GROUP',
    );
  });

  test('serialized elements: the form check comes first, then the decoder, lowest index first', () => {
    const flip = (b) => P.flip(b, 0, 0x80);
    const bad = 'BLST_BAD_ENCODING';
    throwsCoded(
      () => bls.aggregateSerializedPublicKeys([flip(pks[0].toBytes())]),
      bad,
      'Invalid encoding',
    );
    throwsCoded(() => bls.aggregateSerializedPublicKeys([flip(pks[0].toBytes(false))]), bad);
    throwsCoded(() => bls.aggregateSerializedPublicKeys([pks[0].toBytes().subarray(0, 47)]), bad);
    throwsCoded(() => bls.aggregateSerializedPublicKeys([sigs[0].toBytes()]), bad);
    throwsCoded(() => bls.aggregateSerializedSignatures([pks[0].toBytes()]), bad);
    throwsCoded(() => bls.aggregateSerializedSignatures([flip(sigs[0].toBytes())]), bad);
    throwsCoded(() => bls.aggregateSerializedSignatures([new Uint8Array(0)]), bad);
    throwsCoded(
      () =>
        bls.aggregateSerializedPublicKeys([pks[0].toBytes(), P.G1_NOT_ON_CURVE, new Uint8Array(3)]),
      'BLST_POINT_NOT_ON_CURVE',
      'Point not on curve',
    );
    throwsCoded(
      () => bls.aggregateSerializedSignatures([P.G2_NOT_ON_CURVE, new Uint8Array(3)]),
      'BLST_POINT_NOT_ON_CURVE',
    );
    throwsCoded(() => bls.aggregateSerializedPublicKeys([P.G1_X_ZERO]), 'BLST_POINT_NOT_IN_GROUP');
  });

  test('arguments: elements after the first are checked too; the array and the flag before the sum', () => {
    throwsCoded(
      () => bls.aggregatePublicKeys([pks[0], sigs[0]]),
      'InvalidArg',
      'Failed to recover `PublicKey` type from napi value',
    );
    throwsCoded(
      () => bls.aggregateSignatures([sigs[0], pks[0]]),
      'InvalidArg',
      'Failed to recover `Signature` type from napi value',
    );
    throwsCoded(() => bls.aggregateSerializedSignatures([], 'true'), 'BooleanExpected');
    // The array is read before the flag.
    throwsCoded(
      () => bls.aggregateSignatures(7, 7),
      'InvalidArg',
      'Given napi value is not an array',
    );
  });
});

describe('conformance vectors', () => {
  test('consensus aggregate vectors, from bytes and from instances', () => {
    for (const { name, input, output } of readVectors('consensus/aggregate.json')) {
      const bytes = input.map(hex);
      if (output === null) {
        assert.throws(
          () => bls.aggregateSerializedSignatures(bytes, true),
          { code: /^BLST_/ },
          name,
        );
        assert.throws(
          () =>
            bls.aggregateSignatures(
              bytes.map((b) => Signature.fromBytes(b)),
              true,
            ),
          { code: /^BLST_/ },
          name,
        );
      } else {
        assert.equal(bls.aggregateSerializedSignatures(bytes, true).toHex(), output, name);
        assert.equal(
          bls
            .aggregateSignatures(
              bytes.map((b) => Signature.fromBytes(b, true, false)),
              true,
            )
            .toHex(),
          output,
          name,
        );
      }
    }
  });
});

describe('blinded sums', () => {
  const sets = keys.map((_, i) => ({ pk: pks[i], sig: sigs[i].toBytes() }));
  const variants = [
    ['aggregateWithRandomness', (s) => bls.aggregateWithRandomness(s)],
    ['asyncAggregateWithRandomness', (s) => bls.asyncAggregateWithRandomness(s)],
  ];

  for (const [name, aggregate] of variants) {
    test(`${name}: the pair verifies for the common message and differs between calls`, async () => {
      const a = await aggregate(sets);
      const b = await aggregate(sets);
      assert.deepEqual(Object.keys(a), ['pk', 'sig']);
      assert.ok(a.pk instanceof PublicKey && a.sig instanceof Signature);
      assert.equal(bls.verify(msg, a.pk, a.sig, true, true), true);
      assert.equal(bls.verify(msg, b.pk, b.sig), true);
      assert.notEqual(a.pk.toHex(), b.pk.toHex());
      assert.notEqual(a.sig.toHex(), b.sig.toHex());
      assert.notEqual(a.pk.toHex(), bls.aggregatePublicKeys(pks).toHex());
    });

    test(`${name}: one set gives a fresh multiple of it; uncompressed and compressed mix`, async () => {
      const one = await aggregate([{ pk: pks[0], sig: sigs[0].toBytes(false) }]);
      assert.notEqual(one.pk, pks[0]);
      assert.notEqual(one.pk.toHex(), pks[0].toHex());
      assert.equal(bls.verify(msg, one.pk, one.sig), true);
      const mixed = await aggregate([sets[0], { pk: pks[1], sig: sigs[1].toBytes(false) }]);
      assert.equal(bls.verify(msg, mixed.pk, mixed.sig), true);
    });

    test(`${name}: a key at infinity is accepted and adds nothing`, async () => {
      const withInfinity = await aggregate([
        ...sets,
        { pk: keyAtInfinity(), sig: sigs[0].toBytes() },
      ]);
      // The extra set's signature is real but its key is the identity: the key sum gains nothing
      // from it, so the pair no longer verifies.
      assert.equal(bls.verify(msg, withInfinity.pk, withInfinity.sig), false);
      const infinityOnly = await aggregate([{ pk: keyAtInfinity(), sig: sigs[0].toBytes() }]);
      assert.equal(infinityOnly.pk.toHex(), keyAtInfinity().toHex());
    });

    test(`${name}: keys at infinity at any position and in any number leave a valid key sum`, async () => {
      await checkIdentityKeySums(aggregate);
    });

    test(`${name}: the set readers' errors are thrown in the call`, () => {
      throwsCoded(() => aggregate([{ pk: pks[0] }]), 'InvalidArg', 'Missing field `sig`');
      throwsCoded(
        () => aggregate([{ pk: pks[0], sig: sigs[0].toBytes().subarray(1) }]),
        'BLST_BAD_ENCODING',
        'Invalid encoding',
      );
      const flipped = P.flip(sigs[0].toBytes(), 0, 0x80);
      throwsCoded(
        () => aggregate([{ pk: pks[0], sig: flipped }]),
        'BLST_BAD_ENCODING',
        'Invalid encoding',
      );
      throwsCoded(
        () => aggregate([{ pk: pks[0], sig: P.G2_NOT_ON_CURVE }]),
        'BLST_POINT_NOT_ON_CURVE',
        'Point not on curve',
      );
    });
  }

  test('the weights are random: swapped signatures no longer verify once blinded', async () => {
    const [a, b] = [keys[0], keys[1]];
    const swapped = [
      { pk: a.toPublicKey(), sig: b.sign(msg).toBytes() },
      { pk: b.toPublicKey(), sig: a.sign(msg).toBytes() },
    ];
    for (let i = 0; i < 3; i++) {
      const sync = bls.aggregateWithRandomness(swapped);
      assert.equal(bls.verify(msg, sync.pk, sync.sig), false);
      const later = await bls.asyncAggregateWithRandomness(swapped);
      assert.equal(bls.verify(msg, later.pk, later.sig), false);
    }
  });

  test('signature checks: thrown by the synchronous variant, rejected by the asynchronous one', async () => {
    const infinity = [sets[0], { pk: pks[1], sig: P.G2_IDENTITY }];
    throwsCoded(
      () => bls.aggregateWithRandomness(infinity),
      'BLST_PK_IS_INFINITY',
      'Public key is infinity',
    );
    await assert.rejects(bls.asyncAggregateWithRandomness(infinity), (err) => {
      assert.equal(Object.getPrototypeOf(err), Error.prototype);
      assert.deepEqual([err.code, err.message], ['GenericFailure', 'Public key is infinity']);
      return true;
    });
    const offGroup = [{ pk: pks[0], sig: P.G2_NOT_IN_GROUP }];
    throwsCoded(
      () => bls.aggregateWithRandomness(offGroup),
      'BLST_POINT_NOT_IN_GROUP',
      'Point not in group',
    );
    await assert.rejects(bls.asyncAggregateWithRandomness(offGroup), {
      code: 'GenericFailure',
      message: 'Point not in group',
    });
  });

  test('the two variants order failures differently', async () => {
    // Set 0 outside G2, set 1 too short: checked one by one, set 0 decides; decoded first, set 1 does.
    const sets2 = [
      { pk: pks[0], sig: P.G2_NOT_IN_GROUP },
      { pk: pks[1], sig: sigs[1].toBytes().subarray(0, 95) },
    ];
    throwsCoded(() => bls.aggregateWithRandomness(sets2), 'BLST_POINT_NOT_IN_GROUP');
    throwsCoded(() => bls.asyncAggregateWithRandomness(sets2), 'BLST_BAD_ENCODING');
  });

  test('many asynchronous calls in flight all settle with right answers', async () => {
    const many = Array.from({ length: 64 }, (_, i) => {
      const good = i % 4 !== 3;
      const input = good ? sets : [...sets, { pk: pks[0], sig: P.G2_NOT_IN_GROUP }];
      return bls.asyncAggregateWithRandomness(input).then(
        (r) => good && bls.verify(msg, r.pk, r.sig),
        (err) => !good && err.code === 'GenericFailure',
      );
    });
    const answers = await Promise.all(many);
    assert.equal(answers.filter(Boolean).length, 64);
  });

  test('the input array may change after the call returns', async () => {
    const input = sets.map((s) => ({ pk: s.pk, sig: Uint8Array.from(s.sig) }));
    const pending = bls.asyncAggregateWithRandomness(input);
    for (const s of input) s.sig.fill(0);
    input.length = 0;
    const r = await pending;
    assert.equal(bls.verify(msg, r.pk, r.sig), true);
  });

  test('keys at infinity add nothing on a pool of one thread too', {
    skip: !hasTaskset && 'no taskset',
  }, () => {
    const child = fileURLToPath(new URL('./fixtures/identity-key-sums.mjs', import.meta.url));
    const run = spawnSync('taskset', ['-c', '0', process.execPath, child], {
      encoding: 'utf8',
      timeout: 120_000,
    });
    assert.equal(run.status, 0, run.stderr);
    assert.equal(run.stdout.trim(), 'ok');
  });

  test('AsyncAggregateWithRandomness stays memberless and is never returned', async () => {
    const r = await bls.asyncAggregateWithRandomness(sets);
    assert.ok(!(r instanceof bls.AsyncAggregateWithRandomness));
    assert.equal(Object.getPrototypeOf(r), Object.prototype);
    assert.deepEqual(Object.getOwnPropertyNames(bls.AsyncAggregateWithRandomness.prototype), [
      'constructor',
    ]);
  });
});
