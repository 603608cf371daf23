// verifyMultipleAggregateSignaturesEach and asyncVerifyMultipleAggregateSignaturesEach: one
// answer per set of a batch, in order, and a set is true only if it verifies by itself.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import bls from './common/load.mjs';
import { throwsCoded } from './common/assert.mjs';
import {
  GROUP_ORDER,
  keyAtInfinity,
  keyOutsideG1,
  message,
  signatureAtInfinity,
  signatureOutsideG2,
  signatureSets,
} from './common/keys.mjs';
import * as P from './common/points.mjs';
import { seededRandom } from './common/random.mjs';

const { PublicKey } = bls;

const VARIANTS = [
  'verifyMultipleAggregateSignaturesEach',
  'asyncVerifyMultipleAggregateSignaturesEach',
];

// Both variants on the same arguments, the asynchronous one in flight while the synchronous one
// runs: their answers must be equal, and are returned.
async function each(...args) {
  const pending = bls.asyncVerifyMultipleAggregateSignaturesEach(...args);
  assert.ok(pending instanceof Promise, 'the asynchronous variant returns a promise');
  const answers = bls.verifyMultipleAggregateSignaturesEach(...args);
  assert.deepEqual(await pending, answers, 'the two variants answer alike');
  return answers;
}

const N = 16;
const SETS = signatureSets(N);

// Set i made bad in one of three ways, taken in turn: another message, another set's signature,
// another set's key. Every bad set is still made of valid points, so only the pairing tells.
function spoil(sets, i) {
  const s = sets[i];
  const other = sets[(i + 1) % sets.length];
  switch (i % 3) {
    case 0:
      return { ...s, msg: message(5000 + i) };
    case 1:
      return { ...s, sig: other.sig };
    default:
      return { ...s, pk: other.pk };
  }
}
const withBad = (sets, bad) => sets.map((s, i) => (bad.includes(i) ? spoil(sets, i) : s));
const answersFor = (n, bad) => Array.from({ length: n }, (_, i) => !bad.includes(i));
// What verifying each set alone says.
const alone = (sets, keyCheck, sigCheck) =>
  sets.map((s) => bls.verify(s.msg, s.pk, s.sig, keyCheck, sigCheck));

// Two sets whose signatures are swapped, over different messages and keys: the plain sum of the
// two signatures still matches the pair of (key, message), so only weights tell them apart.
function swappedPair(i, j) {
  const [a, b] = [SETS[i], SETS[j]];
  return [
    { ...a, sig: b.sig },
    { ...b, sig: a.sig },
  ];
}

describe('one answer per set, from both variants', () => {
  test('bad sets anywhere: none, one, all, first, last, adjacent, scattered', async () => {
    const patterns = {
      none: [],
      'one in the middle': [6],
      all: [...Array(N).keys()],
      first: [0],
      last: [N - 1],
      'first and last': [0, N - 1],
      'adjacent, across the middle': [7, 8],
      'adjacent, in one half': [2, 3],
      'three adjacent at the end': [13, 14, 15],
      scattered: [1, 4, 9, 12],
      'every other one': [...Array(N).keys()].filter((i) => i % 2 === 1),
    };
    for (const [label, bad] of Object.entries(patterns)) {
      const sets = withBad(SETS, bad);
      const answers = await each(sets);
      assert.deepEqual(answers, answersFor(N, bad), label);
      assert.deepEqual(answers, alone(sets), `${label}: as each set verifies alone`);
    }
  });

  test('small and odd sizes', async () => {
    for (const [n, bad] of [
      [1, []],
      [1, [0]],
      [2, [1]],
      [3, [0]],
      [3, [2]],
      [5, [1, 2]],
      [7, [3]],
      [9, [8]],
    ]) {
      const sets = withBad(SETS.slice(0, n), bad);
      assert.deepEqual(await each(sets), answersFor(n, bad), `n = ${n}, bad ${bad}`);
    }
  });

  test('an empty batch gives an empty list', async () => {
    assert.deepEqual(await each([]), []);
    assert.deepEqual(await each([], true, true), []);
  });

  test('swapped signatures that cancel out unweighted are both bad', async () => {
    const [x, y] = swappedPair(3, 10);
    assert.equal(
      bls.aggregateVerify([x.msg, y.msg], [x.pk, y.pk], bls.aggregateSignatures([x.sig, y.sig])),
      true,
      'the unweighted aggregate verifies',
    );
    // Weights are fresh at every check, so each repetition is a new chance to err.
    for (let round = 0; round < 3; round++) {
      assert.deepEqual(await each([x, y]), [false, false], `the pair alone, round ${round}`);
      // In a batch: the two in different halves, then in the same half (and the same quarter).
      for (const [i, j] of [
        [3, 10],
        [4, 5],
        [8, 9],
      ]) {
        const [a, b] = swappedPair(i, j);
        const sets = SETS.map((s, k) => (k === i ? a : k === j ? b : s));
        assert.deepEqual(
          await each(sets),
          answersFor(N, [i, j]),
          `swapped at ${i} and ${j}, round ${round}`,
        );
      }
    }
  });

  test('keyCheck and sigCheck decide as they do for each set alone', async () => {
    // A key shifted by a torsion point verifies unless keys are checked; a key at infinity and a
    // signature outside G2 never verify.
    const shifted = bls.aggregatePublicKeys([SETS[5].pk, PublicKey.fromBytes(P.G1_TORSION)]);
    const sets = SETS.slice(0, 8).map((s, i) => {
      if (i === 5) return { ...s, pk: shifted };
      if (i === 2) return { msg: s.msg, pk: keyAtInfinity(), sig: signatureAtInfinity() };
      if (i === 6) return { ...s, sig: signatureOutsideG2() };
      return s;
    });
    const rows = [
      [[], [2, 6]],
      [
        [null, null],
        [2, 6],
      ],
      [[true], [2, 5, 6]],
      [
        [false, true],
        [2, 6],
      ],
      [
        [true, true],
        [2, 5, 6],
      ],
    ];
    for (const [flags, bad] of rows) {
      const answers = await each(sets, ...flags);
      assert.deepEqual(answers, answersFor(8, bad), `flags ${flags}`);
      assert.deepEqual(
        answers,
        alone(sets, ...flags),
        `flags ${flags}: as each set verifies alone`,
      );
    }
    // A key outside G1 with no torsion-only part: false whatever keyCheck says.
    const offGroup = [SETS[0], { ...SETS[1], pk: keyOutsideG1() }];
    for (const keyCheck of [false, true])
      assert.deepEqual(await each(offGroup, keyCheck), [true, false]);
  });

  test('random bad sets agree with verifying each set alone', async (t) => {
    const random = seededRandom(t);
    const pool = signatureSets(33);
    for (let trial = 0; trial < 4; trial++) {
      const n = 1 + Math.floor(random() * pool.length);
      const bad = [...Array(n).keys()].filter(() => random() < 0.2);
      const sets = withBad(pool.slice(0, n), bad);
      assert.deepEqual(
        await each(sets),
        alone(sets),
        `seed ${random.seed}, trial ${trial}: n = ${n}, bad ${bad}`,
      );
    }
  });

  test('a signature with a part of small order never makes a valid neighbour bad', async () => {
    // T13 = r·(h2/169)·Q for the off-group point Q has order 13. A valid signature plus T13 is
    // bad, but without sigCheck a weight divisible by 13 removes T13, so its set passes about one
    // check in thirteen: a passing half may still hold it, and the other half must be checked.
    const { Signature } = bls;
    const H2 =
      0x5d543a95414e7f1091d50792876a202cd91de4547085abaa68a205b2e5a7ddfa628f1cb4d9e82ef21537e293a6691ae1616ec6e786f0c70cf1c38e31c7238e5n;
    const times = (point, k) => {
      let sum = null;
      for (let add = point; k > 0n; k >>= 1n, add = bls.aggregateSignatures([add, add], false)) {
        if (k & 1n) sum = sum ? bls.aggregateSignatures([sum, add], false) : add;
      }
      return sum;
    };
    const t13 = times(Signature.fromBytes(P.G2_NOT_IN_GROUP), GROUP_ORDER * (H2 / 169n));
    assert.equal(times(t13, 13n).toBytes()[0], 0xc0, '13·T13 is infinity');
    const [a, b, c] = signatureSets(3);
    const bad = { ...a, sig: bls.aggregateSignatures([a.sig, t13], false) };
    assert.equal(bls.verify(bad.msg, bad.pk, bad.sig), false);
    for (let round = 0; round < 150; round++) {
      const answers = bls.verifyMultipleAggregateSignaturesEach([bad, b, c]);
      assert.deepEqual(answers.slice(1), [true, true], `round ${round}: ${answers}`);
    }
    // With the subgroup check the bad set is refused outright.
    assert.deepEqual(await each([bad, b, c], false, true), [false, true, true]);
  });

  test('the same set more than once, and sets sharing a message', async () => {
    const repeated = [SETS[0], SETS[0], spoil(SETS, 1), SETS[0]];
    assert.deepEqual(await each(repeated), [true, true, false, true]);
    const same = signatureSets(4, () => message(7));
    assert.deepEqual(await each([same[0], { ...same[1], sig: same[2].sig }, same[2], same[3]]), [
      true,
      false,
      true,
      true,
    ]);
  });

  test('sets sharing messages: bad sets inside the groups, and keys at infinity', async () => {
    // 24 signers over 3 messages; bad sets spread over the groups, one signed over another
    // message, one with a group neighbour's signature, one with a key at infinity.
    const shared = signatureSets(24, (i) => message(7000 + (i % 3)));
    const sets = shared.map((s, i) => {
      if (i === 4) return { ...s, sig: shared[7].sig };
      if (i === 9) return { ...s, pk: keyAtInfinity(), sig: signatureAtInfinity() };
      if (i === 22) return { ...s, msg: message(7001) };
      return s;
    });
    for (const [keyCheck, sigCheck] of [
      [false, false],
      [true, true],
    ]) {
      assert.deepEqual(
        await each(sets, keyCheck, sigCheck),
        alone(sets, keyCheck, sigCheck),
        `checks ${keyCheck}`,
      );
    }
    assert.deepEqual(
      await each(shared),
      shared.map(() => true),
    );
  });

  test('each call answers with a new array of booleans', async () => {
    const sets = SETS.slice(0, 3);
    for (const name of VARIANTS) {
      const first = await bls[name](sets);
      const second = await bls[name](sets);
      assert.ok(Array.isArray(first) && first !== second, name);
      assert.deepEqual(first, [true, true, true], name);
    }
  });
});

describe('arguments', () => {
  // Read as verifyMultipleAggregateSignatures reads them; each row must fail the same way for all
  // three functions (the asynchronous one throwing during the call).
  const [s] = SETS;
  const rows = [
    [[s], 'InvalidArg', 'Given napi value is not an array'],
    [[[{ pk: s.pk, sig: s.sig }]], 'InvalidArg', 'Missing field `msg`'],
    [[[s, null]], 'ObjectExpected', 'Failed to get property with field `msg` on SignatureSet.msg'],
    [
      [[{ ...s, sig: s.pk }]],
      'InvalidArg',
      'Unwrap value [korvane_sig::Signature] from class Reference failed on SignatureSet.sig',
    ],
    [[[s], 'yes'], 'BooleanExpected', 'Cannot convert String to a Boolean'],
    [[[s], true, 1], 'BooleanExpected', 'Cannot convert Number to a Boolean'],
  ];
  test('bad arguments throw the batch function’s errors', () => {
    for (const [args, code, msg] of rows) {
      for (const fn of ['verifyMultipleAggregateSignatures', ...VARIANTS]) {
        throwsCoded(() => bls[fn](...args), code, msg);
      }
    }
  });

  test('a throwing getter’s own exception comes through', () => {
    const thrown = new TypeError('no');
    const lateGetter = {
      msg: s.msg,
      pk: s.pk,
      get sig() {
        throw thrown;
      },
    };
    for (const name of VARIANTS)
      assert.throws(
        () => bls[name]([s, lateGetter]),
        (err) => err === thrown,
      );
  });
});
