// verify, aggregateVerify, fastAggregateVerify and verifyMultipleAggregateSignatures.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { Worker } from 'node:worker_threads';
import bls, { loadExpression } from './common/load.mjs';
import { throwsCoded } from './common/assert.mjs';
import {
  keyAtInfinity,
  keyOutsideG1,
  keySum,
  message,
  secretKey,
  signatureAtInfinity,
  signatureOutsideG2,
  signatureSets,
} from './common/keys.mjs';
import * as P from './common/points.mjs';
import { decodeOrNull, readVectors } from './common/vectors.mjs';
import { seededRandom } from './common/random.mjs';

const { PublicKey, Signature, verify, aggregateVerify, fastAggregateVerify } = bls;
const { verifyMultipleAggregateSignatures: verifyBatch } = bls;
const { hex } = P;

describe('conformance vectors', () => {
  test('verify', () => {
    for (const { name, input, output } of readVectors('consensus/verify.json')) {
      const pk = decodeOrNull(PublicKey, input.pubkey);
      const sig = decodeOrNull(Signature, input.signature);
      const result = pk && sig ? verify(hex(input.message), pk, sig) : false;
      assert.equal(result, output, name);
      if (pk && sig) assert.equal(verify(hex(input.message), pk, sig, true, true), output, name);
    }
  });

  const manyKeys = [
    [
      'aggregateVerify',
      'aggregate_verify',
      (input, pks, sig) => aggregateVerify(input.messages.map(hex), pks, sig),
    ],
    [
      'fastAggregateVerify',
      'fast_aggregate_verify',
      (input, pks, sig) => fastAggregateVerify(hex(input.message), pks, sig),
    ],
  ];
  for (const [fn, file, call] of manyKeys) {
    test(fn, () => {
      for (const { name, input, output } of readVectors(`consensus/${file}.json`)) {
        const pks = input.pubkeys.map((k) => decodeOrNull(PublicKey, k));
        const sig = decodeOrNull(Signature, input.signature);
        const result = sig && pks.every(Boolean) ? call(input, pks, sig) : false;
        assert.equal(result, output, name);
      }
    });
  }

  test('the vectors also hold without decoding-time validation where the points decode', () => {
    // The infinity key of the aggregate_verify vector decodes without validation; verification
    // then refuses it by itself.
    const [infinityCase] = readVectors('consensus/aggregate_verify.json');
    const pks = infinityCase.input.pubkeys.map((k) => PublicKey.fromHex(k));
    const sig = Signature.fromHex(infinityCase.input.signature);
    assert.equal(aggregateVerify(infinityCase.input.messages.map(hex), pks, sig), false);
  });
});

describe('keyCheck is the subgroup test of the keys', () => {
  // A valid key shifted by a cofactor-order point verifies exactly as the key does, unless the
  // keys are checked: then it is refused.
  const sk = secretKey(40);
  const msg = message(40);
  const sig = sk.sign(msg);
  const shifted = bls.aggregatePublicKeys([sk.toPublicKey(), PublicKey.fromBytes(P.G1_TORSION)]);

  test('the shifted key is outside G1', () => {
    throwsCoded(() => shifted.keyValidate(), 'BLST_POINT_NOT_IN_GROUP');
  });

  const rows = [
    ['verify', (keyCheck) => verify(msg, shifted, sig, keyCheck)],
    ['aggregateVerify', (keyCheck) => aggregateVerify([msg], [shifted], sig, keyCheck)],
    [
      'verifyMultipleAggregateSignatures',
      (keyCheck) => verifyBatch([{ msg, pk: shifted, sig }], keyCheck),
    ],
  ];
  for (const [name, call] of rows) {
    test(name, () => {
      for (const absent of [undefined, null, false]) assert.equal(call(absent), true);
      assert.equal(call(true), false);
    });
  }
});

describe('verify', () => {
  const sk = secretKey(0);
  const pk = sk.toPublicKey();
  const msg = message(0);
  const sig = sk.sign(msg);

  test('valid, wrong message, wrong key, empty message', () => {
    assert.equal(verify(msg, pk, sig), true);
    assert.equal(verify(message(1), pk, sig), false);
    assert.equal(verify(msg, secretKey(1).toPublicKey(), sig), false);
    const empty = new Uint8Array(0);
    assert.equal(verify(empty, pk, sk.sign(empty)), true);
    assert.equal(verify(empty, pk, sig), false);
  });

  test('flags: absent, null and false are the same; true adds the subgroup tests', () => {
    for (const flags of [
      [],
      [null, null],
      [false, false],
      [undefined, true],
      [true, undefined],
      [true, true],
    ]) {
      assert.equal(verify(msg, pk, sig, ...flags), true, String(flags));
    }
  });

  test('a key at infinity is false, whatever keyCheck is', () => {
    for (const keyCheck of [false, true]) {
      assert.equal(verify(msg, keyAtInfinity(), signatureAtInfinity(), keyCheck), false);
      assert.equal(verify(msg, keyAtInfinity(), sig, keyCheck), false);
    }
  });

  test('points outside their subgroups are false only when their check is asked for', () => {
    // Neither equation holds anyway; the point is that nothing throws and checks do not crash.
    assert.equal(verify(msg, keyOutsideG1(), sig), false);
    assert.equal(verify(msg, keyOutsideG1(), sig, true), false);
    assert.equal(verify(msg, pk, signatureOutsideG2()), false);
    assert.equal(verify(msg, pk, signatureOutsideG2(), false, true), false);
  });

  test('arguments are read in order: the message first, the flags last', () => {
    throwsCoded(
      () => verify('msg', pk, 'not a signature'),
      'InvalidArg',
      'Failed to create reference from Buffer',
    );
    throwsCoded(
      () => verify(msg, pk, null, 'flag'),
      'InvalidArg',
      'Failed to recover `Signature` type from napi value',
    );
    throwsCoded(() => verify(), 'InvalidArg', 'Failed to create reference from Buffer');
  });

  test('subclass instances are accepted', () => {
    class Key extends PublicKey {}
    assert.equal(verify(msg, Key.fromBytes(pk.toBytes()), sig), true);
  });
});

describe('aggregateVerify', () => {
  // Three keys, three distinct messages and their aggregate signature, from the vectors.
  const valid = readVectors('consensus/aggregate_verify.json').find((c) => c.output === true).input;
  const msgs = valid.messages.map(hex);
  const pks = valid.pubkeys.map((k) => PublicKey.fromHex(k));
  const aggregate = Signature.fromHex(valid.signature);

  test('valid, and false for every kind of mismatch', () => {
    assert.equal(aggregateVerify(msgs, pks, aggregate), true);
    assert.equal(aggregateVerify(msgs, pks, aggregate, true, true), true);
    assert.equal(aggregateVerify(msgs.slice().reverse(), pks, aggregate), false);
    assert.equal(aggregateVerify(msgs, pks.slice().reverse(), aggregate), false);
    assert.equal(aggregateVerify(msgs.slice(0, 2), pks.slice(0, 2), aggregate), false);
    assert.equal(aggregateVerify([], [], aggregate), false);
    assert.equal(aggregateVerify(msgs.slice(0, 2), pks.slice(0, 1), aggregate), false);
    assert.equal(aggregateVerify(msgs.slice(0, 1), pks.slice(0, 2), aggregate), false);
    const tampered = msgs.slice();
    tampered[2] = new Uint8Array(0);
    assert.equal(aggregateVerify(tampered, pks, aggregate), false);
  });

  test('a repeated message under two keys verifies normally', () => {
    const same = new TextEncoder().encode('same');
    const a = secretKey(10);
    const b = secretKey(11);
    const sig = keySum([a, b]).sign(same);
    assert.equal(aggregateVerify([same, same], [a.toPublicKey(), b.toPublicKey()], sig), true);
    assert.equal(aggregateVerify([same, same], [a.toPublicKey(), a.toPublicKey()], sig), false);
  });

  test('a key at infinity, or outside G1 with keyCheck, gives false', () => {
    const withInfinity = [...pks.slice(0, 2), keyAtInfinity()];
    assert.equal(aggregateVerify(msgs, withInfinity, aggregate), false);
    const withOffGroup = [...pks.slice(0, 2), keyOutsideG1()];
    assert.equal(aggregateVerify(msgs, withOffGroup, aggregate, true), false);
    assert.equal(aggregateVerify(msgs, pks, signatureOutsideG2(), false, true), false);
  });

  test('arguments', () => {
    throwsCoded(
      () => aggregateVerify(msgs[0], pks, aggregate),
      'InvalidArg',
      'Given napi value is not an array',
    );
    throwsCoded(
      () => aggregateVerify([msgs[0], 'x'], pks, aggregate),
      'InvalidArg',
      'Failed to create reference from Buffer',
    );
    throwsCoded(
      () => aggregateVerify(msgs, [pks[0], aggregate], aggregate),
      'InvalidArg',
      'Failed to recover `PublicKey` type from napi value',
    );
    // A hole reads as undefined and fails in the element reader.
    throwsCoded(
      // biome-ignore lint/suspicious/noSparseArray: the hole is the case
      () => aggregateVerify([msgs[0], , msgs[2]], pks, aggregate),
      'InvalidArg',
      'Failed to create reference from Buffer',
    );
    throwsCoded(
      () => aggregateVerify({ length: 1, 0: msgs[0] }, pks, aggregate),
      'InvalidArg',
      'Given napi value is not an array',
    );
    throwsCoded(
      () => aggregateVerify(new Uint8Array(3), pks, aggregate),
      'InvalidArg',
      'Given napi value is not an array',
    );
    // Lists are read before the flags.
    throwsCoded(
      () => aggregateVerify(msgs, 5, aggregate, 0),
      'InvalidArg',
      'Given napi value is not an array',
    );
  });
});

describe('fastAggregateVerify', () => {
  const msg = message(99);
  const keys = [0, 1, 2].map(secretKey);
  const pks = keys.map((k) => k.toPublicKey());
  const aggregate = keySum(keys).sign(msg);

  test('valid, wrong message, missing key, empty list', () => {
    assert.equal(fastAggregateVerify(msg, pks, aggregate), true);
    assert.equal(fastAggregateVerify(msg, pks, aggregate, true), true);
    assert.equal(fastAggregateVerify(message(98), pks, aggregate), false);
    assert.equal(fastAggregateVerify(msg, pks.slice(0, 2), aggregate), false);
    assert.equal(fastAggregateVerify(msg, [], aggregate), false);
  });

  test('the same key twice verifies against the sum of its signature with itself', () => {
    const sig = keys[0].sign(msg);
    assert.equal(
      fastAggregateVerify(msg, [pks[0], pks[0]], keySum([keys[0], keys[0]]).sign(msg)),
      true,
    );
    assert.equal(fastAggregateVerify(msg, [pks[0], pks[0]], sig), false);
  });

  test('a key at infinity adds nothing; keys that sum to infinity give false', () => {
    assert.equal(fastAggregateVerify(msg, [...pks, keyAtInfinity()], aggregate), true);
    assert.equal(fastAggregateVerify(msg, [keyAtInfinity()], signatureAtInfinity()), false);
    assert.equal(fastAggregateVerify(msg, [keyAtInfinity(), keyAtInfinity()], aggregate), false);
  });

  test('sigCheck refuses a signature outside G2', () => {
    assert.equal(fastAggregateVerify(msg, pks, signatureOutsideG2(), true), false);
  });
});

describe('verifyMultipleAggregateSignatures', () => {
  const sets = signatureSets(24);

  test('valid batches of several sizes, and the same batch twice', () => {
    for (const n of [1, 2, 7, 24]) {
      assert.equal(verifyBatch(sets.slice(0, n)), true, `n = ${n}`);
      assert.equal(verifyBatch(sets.slice(0, n), true, true), true, `n = ${n}, checked`);
    }
    assert.equal(verifyBatch(sets), true);
    assert.equal(verifyBatch(sets), true);
  });

  test('empty is false', () => {
    assert.equal(verifyBatch([]), false);
    assert.equal(verifyBatch([], true, true), false);
  });

  test('one bad set at the first, middle or last position makes the batch false', () => {
    for (const at of [0, 11, 23]) {
      const wrongMessage = sets.map((s, i) => (i === at ? { ...s, msg: message(1000) } : s));
      assert.equal(verifyBatch(wrongMessage), false, `wrong message at ${at}`);
      const swapped = sets.map((s, i) => (i === at ? { ...s, sig: sets[(at + 1) % 24].sig } : s));
      assert.equal(verifyBatch(swapped), false, `wrong signature at ${at}`);
    }
  });

  test('each set is weighted by its own random scalar', () => {
    // Two signers of one message with their signatures swapped: the plain sums still match, so
    // only the blinding makes this batch false.
    const same = new TextEncoder().encode('swap');
    const [a, b] = [secretKey(50), secretKey(51)];
    const swapped = [
      { msg: same, pk: a.toPublicKey(), sig: b.sign(same) },
      { msg: same, pk: b.toPublicKey(), sig: a.sign(same) },
    ];
    assert.equal(
      bls.aggregateVerify(
        [same, same],
        [a.toPublicKey(), b.toPublicKey()],
        bls.aggregateSignatures([b.sign(same), a.sign(same)]),
      ),
      true,
      'unblinded sums agree',
    );
    for (let i = 0; i < 5; i++) assert.equal(verifyBatch(swapped), false);
  });

  test('two sets with the same message verify', () => {
    const same = signatureSets(3, () => new TextEncoder().encode('shared'));
    assert.equal(verifyBatch(same), true);
  });

  describe('sets sharing a message, paired with it once', () => {
    // 40 signers over 5 messages, as the attestations of a few committees are.
    const committee = signatureSets(40, (i) => message(i % 5));
    // Set i signed by its own key over another message: a valid point, only the pairing tells.
    const signedOver = (set, i, msg) => ({ ...set, sig: secretKey(i).sign(msg) });

    test('grouped by their bytes wherever they lie: own buffers, one shared buffer, Buffers', () => {
      assert.equal(verifyBatch(committee), true);
      assert.equal(verifyBatch(committee, true, true), true);
      // Each message copied to an odd offset of one large buffer, at a new place for every set.
      const storage = new Uint8Array(40 * 37 + 3);
      const spread = committee.map((set, i) => {
        const at = 3 + 37 * i;
        storage.set(set.msg, at);
        return { ...set, msg: storage.subarray(at, at + set.msg.length) };
      });
      assert.equal(verifyBatch(spread), true);
      assert.equal(
        verifyBatch(committee.map((set) => ({ ...set, msg: Buffer.from(set.msg) }))),
        true,
      );
    });

    test('a message that differs in one byte or in length is not the group’s', () => {
      const msg = committee[0].msg;
      const rows = [
        ['last byte changed', Uint8Array.from(msg, (b, i) => (i === msg.length - 1 ? b ^ 1 : b))],
        ['first byte changed', Uint8Array.from(msg, (b, i) => (i === 0 ? b ^ 0x80 : b))],
        ['one byte longer', Uint8Array.from([...msg, 0])],
        ['one byte shorter', msg.slice(0, -1)],
        ['empty', new Uint8Array(0)],
      ];
      for (const [name, near] of rows) {
        // Set 5 (message 0's group) claims the near message but signed the group's.
        const claimed = committee.map((set, i) => (i === 5 ? { ...set, msg: near } : set));
        assert.equal(verifyBatch(claimed), false, `${name}, signed over the group's message`);
        const own = committee.map((set, i) =>
          i === 5 ? signedOver({ ...set, msg: near }, 5, near) : set,
        );
        assert.equal(verifyBatch(own), true, `${name}, signed over its own message`);
      }
    });

    test('one bad set inside a group, at its first, middle or last place', () => {
      for (const at of [0, 20, 35]) {
        const bad = committee.map((set, i) => (i === at ? signedOver(set, i, message(1000)) : set));
        assert.equal(verifyBatch(bad), false, `bad set ${at}`);
        // Another member's signature: every message's sum of signatures is unchanged but for
        // the weights.
        const other = (at + 5) % committee.length;
        const swapped = committee.map((set, i) =>
          i === at
            ? { ...set, sig: committee[other].sig }
            : i === other
              ? { ...set, sig: committee[at].sig }
              : set,
        );
        assert.equal(verifyBatch(swapped), false, `swapped within the group at ${at}`);
      }
    });

    test('a key at infinity inside a group is false with or without keyCheck', () => {
      const withInfinity = committee.map((set, i) =>
        i === 10 ? { ...set, pk: keyAtInfinity(), sig: signatureAtInfinity() } : set,
      );
      assert.equal(verifyBatch(withInfinity), false);
      assert.equal(verifyBatch(withInfinity, true, true), false);
      const offG1 = committee.map((set, i) => (i === 10 ? { ...set, pk: keyOutsideG1() } : set));
      assert.equal(verifyBatch(offG1, true), false);
    });

    test('seeded random batches over a few messages agree with verifying each set alone', (t) => {
      const random = seededRandom(t);
      const signers = signatureSets(64);
      for (let trial = 0; trial < 12; trial++) {
        const n = 1 + Math.floor(random() * 64);
        const distinct = 1 + Math.floor(random() * Math.min(n, 8));
        const batch = signers.slice(0, n).map((set, i) => {
          const msg = message(100 + Math.floor(random() * distinct));
          const good = signedOver({ ...set, msg }, i, msg);
          return random() < 0.1 ? signedOver(good, i, message(999)) : good;
        });
        const expected = batch.every((s) => verify(s.msg, s.pk, s.sig));
        assert.equal(
          verifyBatch(batch),
          expected,
          `seed ${random.seed}, trial ${trial}: ${n} sets, ${distinct} messages`,
        );
      }
    });
  });

  test('an infinity key is false with or without keyCheck; subgroup flags work', () => {
    const withInfinity = [
      ...sets.slice(0, 3),
      { msg: message(0), pk: keyAtInfinity(), sig: signatureAtInfinity() },
    ];
    assert.equal(verifyBatch(withInfinity), false);
    assert.equal(verifyBatch(withInfinity, true), false);
    const offG1 = [...sets.slice(0, 3), { ...sets[3], pk: keyOutsideG1() }];
    assert.equal(verifyBatch(offG1, true), false);
    const offG2 = [...sets.slice(0, 3), { ...sets[3], sig: signatureOutsideG2() }];
    assert.equal(verifyBatch(offG2, false, true), false);
    assert.equal(verifyBatch(offG2), false);
  });

  test('reading the sets: fields, suffixes, and order before the flags', () => {
    const [s] = sets;
    const rows = [
      [[{ pk: s.pk, sig: s.sig }], 'InvalidArg', 'Missing field `msg`'],
      [[{ msg: undefined, pk: s.pk, sig: s.sig }], 'InvalidArg', 'Missing field `msg`'],
      [[{ msg: s.msg, sig: s.sig }], 'InvalidArg', 'Missing field `pk`'],
      [[{ msg: s.msg, pk: s.pk }], 'InvalidArg', 'Missing field `sig`'],
      [
        [{ msg: null, pk: s.pk, sig: s.sig }],
        'InvalidArg',
        'Failed to create reference from Buffer on SignatureSet.msg',
      ],
      [
        [{ msg: [1], pk: s.pk, sig: s.sig }],
        'InvalidArg',
        'Get TypedArray info failed on SignatureSet.msg',
      ],
      [
        [{ msg: s.msg, pk: s.sig, sig: s.sig }],
        'InvalidArg',
        'Unwrap value [korvane_sig::PublicKey] from class Reference failed on SignatureSet.pk',
      ],
      [
        [{ msg: s.msg, pk: s.pk, sig: s.pk }],
        'InvalidArg',
        'Unwrap value [korvane_sig::Signature] from class Reference failed on SignatureSet.sig',
      ],
      [
        [{ msg: s.msg, pk: null, sig: s.sig }],
        'InvalidArg',
        'Unwrap value [korvane_sig::PublicKey] from class Reference failed on SignatureSet.pk',
      ],
      [[null], 'ObjectExpected', 'Failed to get property with field `msg` on SignatureSet.msg'],
      [
        [s, undefined],
        'ObjectExpected',
        'Failed to get property with field `msg` on SignatureSet.msg',
      ],
      // biome-ignore lint/suspicious/noSparseArray: the hole is the case
      [[s, , s], 'ObjectExpected', 'Failed to get property with field `msg` on SignatureSet.msg'],
      [[5], 'InvalidArg', 'Missing field `msg`'],
      [s, 'InvalidArg', 'Given napi value is not an array'],
      [{ length: 1, 0: s }, 'InvalidArg', 'Given napi value is not an array'],
    ];
    for (const [input, code, message] of rows) {
      throwsCoded(() => verifyBatch(input), code, message);
      throwsCoded(() => verifyBatch(input, 'bad flag', 2), code, message);
    }
    assert.equal(verifyBatch([{ ...s, extra: 1 }], null, null), true);
  });

  test('exceptions from getters and proxies come through as they are', () => {
    const thrown = new RangeError('getter says no');
    const [s] = sets;
    const trap = new Proxy(
      {},
      {
        get() {
          throw thrown;
        },
      },
    );
    assert.throws(
      () => verifyBatch([s, trap]),
      (err) => err === thrown,
    );
    const lateGetter = {
      msg: s.msg,
      pk: s.pk,
      get sig() {
        throw thrown;
      },
    };
    assert.throws(
      () => verifyBatch([lateGetter]),
      (err) => err === thrown,
    );
  });
});

test('an array with a huge length but no elements fails at its first hole', () => {
  const sparse = [];
  sparse.length = 2 ** 32 - 1;
  const [s] = signatureSets(1);
  throwsCoded(
    () => verifyBatch(sparse),
    'ObjectExpected',
    'Failed to get property with field `msg` on SignatureSet.msg',
  );
  throwsCoded(
    () => aggregateVerify(sparse, [s.pk], s.sig),
    'InvalidArg',
    'Failed to create reference from Buffer',
  );
  throwsCoded(
    () => fastAggregateVerify(s.msg, sparse, s.sig),
    'InvalidArg',
    'Failed to recover `PublicKey` type from napi value',
  );
});

describe('many threads at once', () => {
  test('workers and the main thread verify concurrently on the shared pool', async () => {
    const source = `
      const { parentPort, workerData } = require('node:worker_threads');
      const bls = ${loadExpression};
      const sk = bls.SecretKey.fromKeygen(new Uint8Array(32).fill(workerData.seed));
      const sets = [];
      for (let i = 0; i < 32; i++) {
        const msg = Uint8Array.of(workerData.seed, i);
        sets.push({ msg, pk: sk.toPublicKey(), sig: sk.sign(msg) });
      }
      const answers = [];
      for (let round = 0; round < 10; round++) {
        answers.push(bls.verifyMultipleAggregateSignatures(sets) === true);
        answers.push(bls.verify(sets[round].msg, sets[round].pk, sets[round].sig) === true);
        answers.push(bls.verify(sets[round + 1].msg, sets[round].pk, sets[round].sig) === false);
        const bad = sets.slice();
        bad[31] = { ...bad[31], msg: Uint8Array.of(255) };
        answers.push(bls.verifyMultipleAggregateSignatures(bad) === false);
      }
      parentPort.postMessage(answers);
    `;
    const workers = Array.from(
      { length: 4 },
      (_, w) =>
        new Promise((resolve, reject) => {
          const worker = new Worker(source, { eval: true, workerData: { seed: w + 1 } });
          worker.once('message', resolve);
          worker.once('error', reject);
        }),
    );
    const sets = signatureSets(16);
    const mainAnswers = [];
    for (let round = 0; round < 10; round++) {
      mainAnswers.push(verifyBatch(sets) === true);
      mainAnswers.push(verify(sets[0].msg, sets[1].pk, sets[0].sig) === false);
    }
    const results = await Promise.all(workers);
    for (const answers of [mainAnswers, ...results]) {
      assert.ok(answers.length > 0 && answers.every(Boolean));
    }
  });
});
