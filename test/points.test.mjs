// PublicKey and Signature: decoding, validation and encoding.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import bls from './common/load.mjs';
import { throwsCoded } from './common/assert.mjs';
import * as P from './common/points.mjs';

const { PublicKey, Signature } = bls;
const { flip, hex, toHex } = P;

const MESSAGES = {
  BLST_BAD_ENCODING: 'Invalid encoding',
  BLST_POINT_NOT_ON_CURVE: 'Point not on curve',
  BLST_POINT_NOT_IN_GROUP: 'Point not in group',
  BLST_PK_IS_INFINITY: 'Public key is infinity',
};

// Calls `make` and checks it gives an instance of `Class` ('ok') or throws `expected`.
function outcome(make, Class, expected) {
  if (expected === 'ok') {
    assert.ok(make() instanceof Class);
  } else {
    throwsCoded(make, expected, MESSAGES[expected]);
  }
}

describe('PublicKey decoding', () => {
  const [KEY] = P.PUBLIC_KEYS;
  const KEY_UNCOMPRESSED = PublicKey.fromBytes(KEY).toBytes(false);
  const bad = 'BLST_BAD_ENCODING';
  // [name, bytes, without validation, with validate = true]
  const rows = [
    ['valid, compressed', KEY, 'ok', 'ok'],
    ['valid, uncompressed', KEY_UNCOMPRESSED, 'ok', 'ok'],
    ['empty', new Uint8Array(0), bad, bad],
    ['47 bytes', KEY.subarray(0, 47), bad, bad],
    ['49 bytes', Uint8Array.from([...KEY, 0]), bad, bad],
    ['95 bytes', KEY_UNCOMPRESSED.subarray(0, 95), bad, bad],
    ['97 bytes', Uint8Array.from([...KEY_UNCOMPRESSED, 0]), bad, bad],
    ['96-byte signature length, compressed flag', Uint8Array.from([...KEY, ...KEY]), bad, bad],
    ['48 bytes without the compressed flag', flip(KEY, 0, 0x80), bad, bad],
    ['96 bytes with the compressed flag', flip(KEY_UNCOMPRESSED, 0, 0x80), bad, bad],
    ['identity, compressed', P.G1_IDENTITY, 'ok', 'BLST_PK_IS_INFINITY'],
    ['identity, uncompressed', P.G1_IDENTITY_UNCOMPRESSED, 'ok', 'BLST_PK_IS_INFINITY'],
    ['identity flag with a non-zero byte', flip(P.G1_IDENTITY, 47, 1), bad, bad],
    ['identity flag with the sign flag', flip(P.G1_IDENTITY, 0, 0x20), bad, bad],
    [
      'uncompressed identity flag with a non-zero byte',
      flip(P.G1_IDENTITY_UNCOMPRESSED, 95, 1),
      bad,
      bad,
    ],
    ['x equal to the field modulus', flip(P.fromBig(P.FIELD_MODULUS, 48), 0, 0x80), bad, bad],
    [
      'x with no point on the curve',
      P.G1_NOT_ON_CURVE,
      'BLST_POINT_NOT_ON_CURVE',
      'BLST_POINT_NOT_ON_CURVE',
    ],
    [
      'uncompressed with y changed',
      flip(KEY_UNCOMPRESSED, 95, 1),
      'BLST_POINT_NOT_ON_CURVE',
      'BLST_POINT_NOT_ON_CURVE',
    ],
    ['x = 0', P.G1_X_ZERO, 'BLST_POINT_NOT_IN_GROUP', 'BLST_POINT_NOT_IN_GROUP'],
    ['on the curve, outside G1', P.G1_NOT_IN_GROUP, 'ok', 'BLST_POINT_NOT_IN_GROUP'],
    [
      'on the curve, outside G1, uncompressed',
      P.G1_NOT_IN_GROUP_UNCOMPRESSED,
      'ok',
      'BLST_POINT_NOT_IN_GROUP',
    ],
  ];
  for (const [name, bytes, plain, validated] of rows) {
    test(name, () => {
      for (const flag of [undefined, null, false]) {
        outcome(() => PublicKey.fromBytes(bytes, flag), PublicKey, plain);
      }
      outcome(() => PublicKey.fromBytes(bytes, true), PublicKey, validated);
      outcome(() => PublicKey.fromHex('0x' + toHex(bytes), true), PublicKey, validated);
      if (plain === 'ok') {
        const key = PublicKey.fromBytes(bytes);
        if (validated === 'ok') assert.equal(key.keyValidate(), undefined);
        else throwsCoded(() => key.keyValidate(), validated, MESSAGES[validated]);
      }
    });
  }
});

describe('Signature decoding', () => {
  const SIG = P.SIGNATURE;
  const SIG_UNCOMPRESSED = Signature.fromBytes(SIG).toBytes(false);
  const bad = 'BLST_BAD_ENCODING';
  const inf = 'BLST_PK_IS_INFINITY';
  const notInGroup = 'BLST_POINT_NOT_IN_GROUP';
  const notOnCurve = 'BLST_POINT_NOT_ON_CURVE';
  // [name, bytes, without validation, validate, validate with rejectInfinity false]
  const rows = [
    ['valid, compressed', SIG, 'ok', 'ok', 'ok'],
    ['valid, uncompressed', SIG_UNCOMPRESSED, 'ok', 'ok', 'ok'],
    ['empty', new Uint8Array(0), bad, bad, bad],
    ['48 bytes', SIG.subarray(0, 48), bad, bad, bad],
    ['95 bytes', SIG.subarray(0, 95), bad, bad, bad],
    ['191 bytes', SIG_UNCOMPRESSED.subarray(0, 191), bad, bad, bad],
    ['193 bytes', Uint8Array.from([...SIG_UNCOMPRESSED, 0]), bad, bad, bad],
    ['96 bytes without the compressed flag', flip(SIG, 0, 0x80), bad, bad, bad],
    ['192 bytes with the compressed flag', flip(SIG_UNCOMPRESSED, 0, 0x80), bad, bad, bad],
    ['identity, compressed', P.G2_IDENTITY, 'ok', inf, 'ok'],
    ['identity, uncompressed', P.G2_IDENTITY_UNCOMPRESSED, 'ok', inf, 'ok'],
    ['identity flag with a non-zero byte', flip(P.G2_IDENTITY, 95, 1), bad, bad, bad],
    ['identity flag with the sign flag', flip(P.G2_IDENTITY, 0, 0x20), bad, bad, bad],
    ['x with no point on the curve', P.G2_NOT_ON_CURVE, notOnCurve, notOnCurve, notOnCurve],
    [
      'x = 0, no point on the curve',
      hex('80' + '00'.repeat(95)),
      notOnCurve,
      notOnCurve,
      notOnCurve,
    ],
    [
      'uncompressed with y changed',
      flip(SIG_UNCOMPRESSED, 191, 1),
      notOnCurve,
      notOnCurve,
      notOnCurve,
    ],
    ['on the curve, outside G2', P.G2_NOT_IN_GROUP, 'ok', notInGroup, notInGroup],
    [
      'on the curve, outside G2, uncompressed',
      P.G2_NOT_IN_GROUP_UNCOMPRESSED,
      'ok',
      notInGroup,
      notInGroup,
    ],
  ];
  for (const [name, bytes, plain, validated, infinityAllowed] of rows) {
    test(name, () => {
      for (const [validate, rejectInfinity] of [
        [],
        [false, true],
        [null, false],
        [undefined, null],
      ]) {
        outcome(() => Signature.fromBytes(bytes, validate, rejectInfinity), Signature, plain);
      }
      for (const rejectInfinity of [undefined, null, true]) {
        outcome(() => Signature.fromBytes(bytes, true, rejectInfinity), Signature, validated);
      }
      outcome(() => Signature.fromBytes(bytes, true, false), Signature, infinityAllowed);
      outcome(() => Signature.fromHex(toHex(bytes), true), Signature, validated);
      outcome(() => Signature.fromHex(toHex(bytes), true, false), Signature, infinityAllowed);
      if (plain === 'ok') {
        const sig = Signature.fromBytes(bytes);
        for (const [args, expected] of [
          [[], validated],
          [[true], validated],
          [[false], infinityAllowed],
        ]) {
          if (expected === 'ok') assert.equal(sig.sigValidate(...args), undefined);
          else throwsCoded(() => sig.sigValidate(...args), expected, MESSAGES[expected]);
        }
      }
    });
  }

  test('fromHex converts every argument before it decodes the text', () => {
    throwsCoded(() => PublicKey.fromHex('zz', 1), 'BooleanExpected');
    throwsCoded(() => PublicKey.fromHex('abc', 'yes'), 'BooleanExpected');
    throwsCoded(() => Signature.fromHex('zz', undefined, 1), 'BooleanExpected');
    throwsCoded(() => Signature.fromHex('0x', 0), 'BooleanExpected');
  });

  test('rejectInfinity is converted even when nothing is validated', () => {
    throwsCoded(() => Signature.fromBytes(SIG, false, 1), 'BooleanExpected');
    throwsCoded(() => Signature.fromHex(toHex(SIG), undefined, 'yes'), 'BooleanExpected');
  });
});

describe('encoding', () => {
  const cases = [
    ['PublicKey', PublicKey, P.PUBLIC_KEYS[1], 48, P.G1_IDENTITY, P.G1_IDENTITY_UNCOMPRESSED],
    ['Signature', Signature, P.SIGNATURE, 96, P.G2_IDENTITY, P.G2_IDENTITY_UNCOMPRESSED],
  ];
  for (const [name, Class, bytes, length, identity, identityUncompressed] of cases) {
    test(`${name}: both forms round-trip, as bytes and as hex`, () => {
      const point = Class.fromBytes(bytes, true);
      assert.deepEqual(point.toBytes(), bytes);
      assert.deepEqual(point.toBytes(true), bytes);
      assert.deepEqual(point.toBytes(null), bytes);
      const uncompressed = point.toBytes(false);
      assert.equal(uncompressed.length, 2 * length);
      assert.equal(uncompressed[0] & 0x80, 0);
      assert.deepEqual(Class.fromBytes(uncompressed, true).toBytes(), bytes);

      const text = point.toHex();
      assert.equal(text.length, 2 + 2 * length);
      assert.equal(text, '0x' + toHex(bytes));
      assert.equal(point.toHex(false), '0x' + toHex(uncompressed));
      assert.deepEqual(Class.fromHex(text).toBytes(), bytes);
      assert.deepEqual(Class.fromHex(point.toHex(false)).toBytes(), bytes);
    });

    test(`${name}: the identity encodes as its flag bytes in both forms`, () => {
      for (const input of [identity, identityUncompressed]) {
        const point = Class.fromBytes(input);
        assert.deepEqual(point.toBytes(), identity);
        assert.deepEqual(point.toBytes(false), identityUncompressed);
      }
    });
  }
});
