// asyncVerify, asyncAggregateVerify, asyncFastAggregateVerify and
// asyncVerifyMultipleAggregateSignatures: the answers and argument errors of the synchronous
// functions, inputs copied during the call, many calls in flight, and environments that end with
// calls in flight. (The bad-set finder is in verify-each.test.mjs; every argument slot is in the
// bad-input matrix; workers terminated under load are in the stress run.)
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { describe, test } from 'node:test';
import v8 from 'node:v8';
import vm from 'node:vm';
import { Worker } from 'node:worker_threads';
import bls, { loadExpression, wasmPath } from './common/load.mjs';
import {
  keyAtInfinity,
  keyOutsideG1,
  keySum,
  message,
  secretKey,
  setDetachingOnRead,
  signatureAtInfinity,
  signatureOutsideG2,
  signatureSets,
} from './common/keys.mjs';
import * as P from './common/points.mjs';
import { decodeOrNull, readVectors } from './common/vectors.mjs';

const { PublicKey, Signature } = bls;
const { hex } = P;

const ASYNC = {
  verify: 'asyncVerify',
  aggregateVerify: 'asyncAggregateVerify',
  fastAggregateVerify: 'asyncFastAggregateVerify',
  verifyMultipleAggregateSignatures: 'asyncVerifyMultipleAggregateSignatures',
};

/**
 * Rows [label, function name, arguments, expected answer or undefined]: each is called both ways
 * (all the asynchronous calls in flight together) and must give the expected answer, or, where
 * none is given, the synchronous function's answer.
 */
async function sameAnswers(rows) {
  const started = rows.map(([label, name, args]) => {
    const pending = bls[ASYNC[name]](...args);
    assert.ok(pending instanceof Promise, `${label}: ${ASYNC[name]} returned ${pending}`);
    return pending;
  });
  const answers = await Promise.all(started);
  rows.forEach(([label, name, args, expected], i) => {
    const sync = bls[name](...args);
    assert.equal(typeof sync, 'boolean', label);
    if (expected !== undefined) assert.equal(sync, expected, `${label}: ${name}`);
    assert.equal(answers[i], sync, `${label}: ${ASYNC[name]}`);
  });
}

describe('the same answers as the synchronous functions', () => {
  test('over the conformance vectors, decoded with and without validation', async () => {
    const rows = [];
    // Validated decoding is how the vectors' answers are reached; without validation the odd
    // points (infinity) reach verification, and both variants must refuse them alike.
    for (const validate of [true, false]) {
      const expect = (output) => (validate ? output : undefined);
      for (const { name, input, output } of readVectors('consensus/verify.json')) {
        const pk = decodeOrNull(PublicKey, input.pubkey, validate);
        const sig = decodeOrNull(Signature, input.signature, validate);
        if (!pk || !sig) continue;
        for (const flags of [[], [true, true]]) {
          rows.push([
            `${name} ${validate} ${flags}`,
            'verify',
            [hex(input.message), pk, sig, ...flags],
            expect(output),
          ]);
        }
      }
      const manyKeys = [
        ['aggregate_verify', 'aggregateVerify', (input) => input.messages.map(hex)],
        ['fast_aggregate_verify', 'fastAggregateVerify', (input) => hex(input.message)],
      ];
      for (const [file, fn, messages] of manyKeys) {
        for (const { name, input, output } of readVectors(`consensus/${file}.json`)) {
          const pks = input.pubkeys.map((k) => decodeOrNull(PublicKey, k, validate));
          const sig = decodeOrNull(Signature, input.signature, validate);
          if (!sig || !pks.every(Boolean)) continue;
          rows.push([`${name} ${validate}`, fn, [messages(input), pks, sig], expect(output)]);
          rows.push([
            `${name} ${validate} checked`,
            fn,
            [messages(input), pks, sig, true, true],
            expect(output),
          ]);
        }
      }
    }
    // Every valid case of the three files decodes, so at least these many rows exist: per way of
    // decoding, two per valid case of verify.json and one per valid case of the other two.
    const valid = (file) =>
      readVectors(`consensus/${file}.json`).filter((c) => c.output === true).length;
    const least =
      2 * (2 * valid('verify') + valid('aggregate_verify') + valid('fast_aggregate_verify'));
    assert.ok(least > 0 && rows.length >= least, `${rows.length} rows, at least ${least} expected`);
    await sameAnswers(rows);
  });

  test('single pairs and aggregates: valid, tampered, and the subgroup flags', async () => {
    const sk = secretKey(0);
    const pk = sk.toPublicKey();
    const msg = message(0);
    const sig = sk.sign(msg);
    // A key shifted by a torsion point verifies as the key does, unless keys are checked: the
    // flag must reach the asynchronous work.
    const shifted = bls.aggregatePublicKeys([pk, PublicKey.fromBytes(P.G1_TORSION)]);
    const keys = [1, 2, 3].map(secretKey);
    const pks = keys.map((k) => k.toPublicKey());
    const msgs = [4, 5, 6].map(message);
    const aggregate = bls.aggregateSignatures(keys.map((k, i) => k.sign(msgs[i])));
    const common = message(7);
    const commonSig = keySum(keys).sign(common);
    await sameAnswers([
      ['valid', 'verify', [msg, pk, sig], true],
      ['checked', 'verify', [msg, pk, sig, true, true], true],
      ['wrong message', 'verify', [message(1), pk, sig], false],
      ['wrong key', 'verify', [msg, pks[0], sig], false],
      ['empty message', 'verify', [new Uint8Array(0), pk, sig], false],
      ['shifted key', 'verify', [msg, shifted, sig], true],
      ['shifted key, keyCheck', 'verify', [msg, shifted, sig, true], false],
      ['infinity', 'verify', [msg, keyAtInfinity(), signatureAtInfinity()], false],
      ['key outside G1, keyCheck', 'verify', [msg, keyOutsideG1(), sig, true], false],
      [
        'signature outside G2, sigCheck',
        'verify',
        [msg, pk, signatureOutsideG2(), false, true],
        false,
      ],
      ['valid', 'aggregateVerify', [msgs, pks, aggregate, true, true], true],
      ['messages reordered', 'aggregateVerify', [[...msgs].reverse(), pks, aggregate], false],
      ['one pair short', 'aggregateVerify', [msgs.slice(0, 2), pks.slice(0, 2), aggregate], false],
      ['unequal counts', 'aggregateVerify', [msgs.slice(0, 2), pks, aggregate], false],
      ['no pairs', 'aggregateVerify', [[], [], aggregate], false],
      ['shifted key', 'aggregateVerify', [[msg], [shifted], sig], true],
      ['shifted key, keyCheck', 'aggregateVerify', [[msg], [shifted], sig, true], false],
      [
        'infinity key',
        'aggregateVerify',
        [msgs, [pks[0], pks[1], keyAtInfinity()], aggregate],
        false,
      ],
      ['valid', 'fastAggregateVerify', [common, pks, commonSig, true], true],
      ['a key missing', 'fastAggregateVerify', [common, pks.slice(1), commonSig], false],
      [
        'an infinity key adds nothing',
        'fastAggregateVerify',
        [common, [...pks, keyAtInfinity()], commonSig],
        true,
      ],
      [
        'keys summing to infinity',
        'fastAggregateVerify',
        [common, [keyAtInfinity()], signatureAtInfinity()],
        false,
      ],
      ['no keys', 'fastAggregateVerify', [common, [], commonSig], false],
      [
        'signature outside G2, sigCheck',
        'fastAggregateVerify',
        [common, pks, signatureOutsideG2(), true],
        false,
      ],
    ]);
  });

  test('valid and tampered batches', async () => {
    const sets = signatureSets(24);
    const at = (i, change) => sets.map((s, j) => (j === i ? { ...s, ...change } : s));
    const [a, b] = [secretKey(50), secretKey(51)];
    const same = message(50);
    // Swapped signatures of one message: the unweighted sums agree, the weighted ones do not.
    const swapped = [
      { msg: same, pk: a.toPublicKey(), sig: b.sign(same) },
      { msg: same, pk: b.toPublicKey(), sig: a.sign(same) },
    ];
    const shifted = bls.aggregatePublicKeys([sets[3].pk, PublicKey.fromBytes(P.G1_TORSION)]);
    const rows = [];
    for (const n of [1, 2, 7, 24]) {
      rows.push([`valid, ${n}`, 'verifyMultipleAggregateSignatures', [sets.slice(0, n)], true]);
      rows.push([
        `valid, ${n}, checked`,
        'verifyMultipleAggregateSignatures',
        [sets.slice(0, n), true, true],
        true,
      ]);
    }
    for (const i of [0, 11, 23]) {
      rows.push([
        `wrong message at ${i}`,
        'verifyMultipleAggregateSignatures',
        [at(i, { msg: message(1000) })],
        false,
      ]);
      rows.push([
        `wrong signature at ${i}`,
        'verifyMultipleAggregateSignatures',
        [at(i, { sig: sets[(i + 1) % 24].sig })],
        false,
      ]);
    }
    for (let round = 0; round < 3; round++) {
      rows.push(['swapped signatures', 'verifyMultipleAggregateSignatures', [swapped], false]);
    }
    rows.push(
      ['empty', 'verifyMultipleAggregateSignatures', [[]], false],
      ['empty, checked', 'verifyMultipleAggregateSignatures', [[], true, true], false],
      [
        'infinity key',
        'verifyMultipleAggregateSignatures',
        [at(2, { pk: keyAtInfinity(), sig: signatureAtInfinity() })],
        false,
      ],
      ['shifted key', 'verifyMultipleAggregateSignatures', [at(3, { pk: shifted })], true],
      [
        'shifted key, keyCheck',
        'verifyMultipleAggregateSignatures',
        [at(3, { pk: shifted }), true],
        false,
      ],
      [
        'signature outside G2, sigCheck',
        'verifyMultipleAggregateSignatures',
        [at(4, { sig: signatureOutsideG2() }), false, true],
        false,
      ],
      [
        'signature outside G2',
        'verifyMultipleAggregateSignatures',
        [at(4, { sig: signatureOutsideG2() })],
        false,
      ],
    );
    await sameAnswers(rows);
  });
});

describe('arguments that cannot be converted throw during the call, as the synchronous function throws', () => {
  const sk = secretKey(3);
  const pk = sk.toPublicKey();
  const msg = message(3);
  const sig = sk.sign(msg);
  const [s] = signatureSets(1);
  const thrown = new RangeError('getter says no');
  const throwingSet = {
    msg: s.msg,
    pk: s.pk,
    get sig() {
      throw thrown;
    },
  };
  const trap = new Proxy(
    {},
    {
      get() {
        throw thrown;
      },
    },
  );
  // Several bad arguments at once: the first one read decides, so the order must match too.
  const rows = {
    verify: [
      ['no arguments', []],
      ['a text message and a text signature', ['msg', pk, 'not a signature']],
      ['a signature for the key', [msg, sig, sig]],
      ['no signature and a text flag', [msg, pk, null, 'flag']],
      ['two bad flags', [msg, pk, sig, 1, 'flag']],
      ['a number for sigCheck', [msg, pk, sig, true, 0]],
    ],
    aggregateVerify: [
      ['a message for the list', [msg, [pk], sig]],
      ['a text message and a number signature', [[msg, 'x'], [pk], 5]],
      ['a signature in the keys', [[msg], [pk, sig], sig]],
      ['a number for the keys and a bad flag', [[msg], 5, sig, 0]],
      ['a text sigCheck', [[msg], [pk], sig, true, 'x']],
      ['a throwing Proxy in the keys', [[msg], [trap], sig]],
    ],
    fastAggregateVerify: [
      ['all null', [null, null, null]],
      ['a signature in the keys', [msg, [pk, sig], sig]],
      ['a key for the signature', [msg, [pk], pk]],
      ['a number flag', [msg, [pk], sig, 0]],
    ],
    verifyMultipleAggregateSignatures: [
      ['a set for the list', [s]],
      ['a set without msg', [[{ pk: s.pk, sig: s.sig }]]],
      ['a null set and a bad flag', [[s, null], 'bad flag']],
      ['a key for the signature', [[{ ...s, sig: s.pk }]]],
      ['a number sigCheck', [[s], true, 2]],
      ['a throwing Proxy for a set', [[s, trap]]],
      ['a throwing getter and a bad flag', [[throwingSet], 'bad flag']],
    ],
  };
  const caught = (fn) => {
    try {
      return { returned: fn() };
    } catch (err) {
      return { err };
    }
  };

  for (const [name, cases] of Object.entries(rows)) {
    test(ASYNC[name], () => {
      for (const [label, args] of cases) {
        const sync = caught(() => bls[name](...args));
        assert.ok(sync.err, `${label}: ${name} did not throw`);
        const got = caught(() => bls[ASYNC[name]](...args));
        assert.ok(got.err, `${label}: ${ASYNC[name]} returned ${got.returned} instead of throwing`);
        if (sync.err === thrown) {
          assert.equal(
            got.err,
            thrown,
            `${label}: the trap's own exception comes through as it is`,
          );
          continue;
        }
        assert.equal(Object.getPrototypeOf(got.err), Error.prototype, label);
        assert.deepEqual(
          { code: got.err.code, message: got.err.message },
          { code: sync.err.code, message: sync.err.message },
          label,
        );
      }
    });
  }
});

describe('inputs changed, detached, resized or dropped after the call', () => {
  const sets = signatureSets(8);
  const [s0, s1] = sets;
  const aggregate = bls.aggregateSignatures([s0.sig, s1.sig]);

  test('bytes overwritten and arrays and sets rewritten after the call do not change the answer', async () => {
    const msg = Uint8Array.from(s0.msg);
    const wrong = Uint8Array.from(s0.msg);
    wrong[0] ^= 1;
    const msgs = [Uint8Array.from(s0.msg), Uint8Array.from(s1.msg)];
    const pks = [s0.pk, s1.pk];
    const batch = sets.map((s) => ({ ...s, msg: Uint8Array.from(s.msg) }));
    const each = sets.map((s) => ({ ...s }));
    const pending = [
      bls.asyncVerify(msg, s0.pk, s0.sig),
      // Made valid after the call: still false.
      bls.asyncVerify(wrong, s0.pk, s0.sig),
      bls.asyncAggregateVerify(msgs, pks, aggregate),
      bls.asyncFastAggregateVerify(msg, [s0.pk], s0.sig),
      bls.asyncVerifyMultipleAggregateSignatures(batch),
      bls.asyncVerifyMultipleAggregateSignaturesEach(each),
    ];
    msg.fill(0);
    wrong[0] ^= 1;
    msgs[0].fill(1);
    msgs.reverse();
    pks.length = 0;
    for (const set of batch) set.msg.fill(2);
    batch[3] = { ...batch[3], sig: s1.sig };
    for (const set of each) set.sig = s1.sig;
    each.length = 1;
    assert.deepEqual(await Promise.all(pending), [
      true,
      false,
      true,
      true,
      true,
      Array(8).fill(true),
    ]);
  });

  test('storage transferred away after the call does not change the answer', async () => {
    const detach = (bytes) =>
      typeof ArrayBuffer.prototype.transfer === 'function'
        ? bytes.buffer.transfer()
        : structuredClone(bytes.buffer, { transfer: [bytes.buffer] });
    const msg = Uint8Array.from(s0.msg);
    const msgs = [Uint8Array.from(s0.msg), Uint8Array.from(s1.msg)];
    const fast = Uint8Array.from(s0.msg);
    const batch = sets.map((s) => ({ ...s, msg: Uint8Array.from(s.msg) }));
    const each = sets.map((s) => ({ ...s, msg: Uint8Array.from(s.msg) }));
    const pending = [
      bls.asyncVerify(msg, s0.pk, s0.sig),
      bls.asyncAggregateVerify(msgs, [s0.pk, s1.pk], aggregate),
      bls.asyncFastAggregateVerify(fast, [s0.pk], s0.sig),
      bls.asyncVerifyMultipleAggregateSignatures(batch),
      bls.asyncVerifyMultipleAggregateSignaturesEach(each),
    ];
    for (const bytes of [msg, ...msgs, fast, ...batch.map((x) => x.msg), ...each.map((x) => x.msg)])
      detach(bytes);
    assert.equal(msg.length, 0, 'the storage was taken away');
    assert.deepEqual(await Promise.all(pending), [true, true, true, true, Array(8).fill(true)]);
  });

  test('storage taken away by a getter during the call is read as it is when the call ends', async () => {
    // As for the synchronous function: the message is empty by the time the work is copied.
    const victim = Uint8Array.from(s0.msg);
    const victimEach = Uint8Array.from(s0.msg);
    const answers = await Promise.all([
      bls.asyncVerifyMultipleAggregateSignatures([
        { ...s0, msg: victim },
        setDetachingOnRead(victim, s1),
      ]),
      bls.asyncVerifyMultipleAggregateSignaturesEach([
        { ...s0, msg: victimEach },
        setDetachingOnRead(victimEach, s1),
      ]),
    ]);
    assert.deepEqual(answers, [false, [false, true]]);
  });

  test('resizable storage shrunk or grown after the call does not change the answer', async (t) => {
    if (typeof ArrayBuffer.prototype.resize !== 'function')
      return t.skip('no resizable ArrayBuffer');
    const resizable = (bytes) => {
      const buffer = new ArrayBuffer(bytes.length, { maxByteLength: 4 * bytes.length });
      const view = new Uint8Array(buffer);
      view.set(bytes);
      return view;
    };
    const shrunk = resizable(s0.msg);
    const grown = resizable(s0.msg);
    const fixed = new Uint8Array(resizable(s1.msg).buffer, 0, s1.msg.length);
    const pending = [
      bls.asyncVerify(shrunk, s0.pk, s0.sig),
      bls.asyncVerifyMultipleAggregateSignatures([
        { ...s0, msg: grown },
        { ...s1, msg: fixed },
      ]),
    ];
    shrunk.buffer.resize(0);
    grown.buffer.resize(grown.buffer.maxByteLength);
    grown.fill(3);
    fixed.buffer.resize(0);
    assert.equal(shrunk.length, 0);
    assert.equal(fixed.length, 0, 'a fixed-length view past the end is out of bounds');
    assert.deepEqual(await Promise.all(pending), [true, true]);
  });

  test('instances dropped and collected while calls are queued do not change the answers', async (t) => {
    v8.setFlagsFromString('--expose-gc');
    const gc = vm.runInNewContext('gc');
    // Fresh instances that only the calls' arguments reference, all made before the first call so
    // that the calls are queued together and the collection follows at once: the later calls are
    // still waiting for the pool when the collector frees what they were made from.
    const keyBytes = sets.map((s) => s.pk.toBytes());
    const sigBytes = sets.map((s) => s.sig.toBytes());
    let collected = 0;
    const registry = new FinalizationRegistry(() => collected++);
    const CALLS = 48;
    let inputs = Array.from({ length: CALLS }, () =>
      sets.map((s, i) => {
        const set = {
          msg: Uint8Array.from(s.msg),
          pk: PublicKey.fromBytes(keyBytes[i]),
          sig: Signature.fromBytes(sigBytes[i]),
        };
        registry.register(set.pk);
        registry.register(set.sig);
        return set;
      }),
    );
    const pending = inputs.map((batch, c) =>
      c % 3 === 0
        ? bls.asyncVerify(batch[0].msg, batch[0].pk, batch[0].sig)
        : c % 3 === 1
          ? bls.asyncVerifyMultipleAggregateSignatures(batch)
          : bls.asyncVerifyMultipleAggregateSignaturesEach(batch),
    );
    inputs = null;
    gc();
    const registered = CALLS * 2 * sets.length;
    for (let turn = 0; turn < 20 && collected < registered / 2; turn++) {
      await new Promise((resolve) => setImmediate(resolve));
      gc();
    }
    const answers = await Promise.all(pending);
    t.diagnostic(`${collected} of ${registered} instances collected`);
    assert.ok(collected > 0, 'the collector freed none of the dropped instances');
    answers.forEach((answer, c) =>
      assert.deepEqual(answer, c % 3 === 2 ? Array(8).fill(true) : true, `call ${c}`),
    );
  });
});

describe('many calls in flight', () => {
  test('hundreds of calls of every kind, with blinded aggregations among them, settle with their own answers', async () => {
    // Right and wrong answers alternate, so an answer delivered to another call's promise shows.
    const sets = signatureSets(6);
    const [s0, s1] = sets;
    const pair = bls.aggregateSignatures([s0.sig, s1.sig]);
    const common = message(77);
    const keys = [0, 1].map(secretKey);
    const commonSig = keySum(keys).sign(common);
    const bad = [...sets.slice(0, 5), { ...sets[5], msg: message(500) }];
    const kinds = [
      [() => bls.asyncVerify(s0.msg, s0.pk, s0.sig), true],
      [() => bls.asyncVerify(s1.msg, s0.pk, s0.sig), false],
      [() => bls.asyncAggregateVerify([s0.msg, s1.msg], [s0.pk, s1.pk], pair), true],
      [() => bls.asyncAggregateVerify([s1.msg, s0.msg], [s0.pk, s1.pk], pair), false],
      [
        () =>
          bls.asyncFastAggregateVerify(
            common,
            keys.map((k) => k.toPublicKey()),
            commonSig,
          ),
        true,
      ],
      [() => bls.asyncFastAggregateVerify(common, [s0.pk], commonSig), false],
      [() => bls.asyncVerifyMultipleAggregateSignatures(sets), true],
      [() => bls.asyncVerifyMultipleAggregateSignatures(bad), false],
      [
        () => bls.asyncVerifyMultipleAggregateSignaturesEach(bad),
        [true, true, true, true, true, false],
      ],
    ];
    const CALLS = 270;
    let settled = 0;
    const calls = [];
    const aggregations = [];
    for (let n = 0; n < CALLS; n++) {
      const [start, expected] = kinds[n % kinds.length];
      calls.push(
        start()
          .then((answer) => [n, answer, expected])
          .finally(() => settled++),
      );
      if (n % 12 === 0) {
        aggregations.push(
          bls.asyncAggregateWithRandomness([
            { pk: keys[0].toPublicKey(), sig: keys[0].sign(common).toBytes() },
          ]),
        );
      }
    }
    assert.equal(settled, 0, 'a promise settled before the event loop turned');
    const results = await Promise.all(calls);
    const wrong = results.filter(
      ([, answer, expected]) => JSON.stringify(answer) !== JSON.stringify(expected),
    );
    assert.deepEqual(wrong, []);
    for (const { pk, sig } of await Promise.all(aggregations))
      assert.equal(bls.verify(common, pk, sig), true);
  });

  test('an environment that never settles its calls holds up no other, and is terminated cleanly', async () => {
    // The worker starts calls and blocks its thread before its event loop can turn, so its
    // promises cannot settle; the main thread's calls must settle all the same. Then the worker is
    // terminated with its finished calls waiting to be settled.
    const source = `
      const { parentPort, workerData } = require('node:worker_threads');
      const bls = ${loadExpression};
      const sk = bls.SecretKey.fromKeygen(new Uint8Array(32).fill(8));
      const sets = [];
      for (let i = 0; i < 8; i++) {
        const msg = Uint8Array.of(i);
        sets.push({ msg, pk: sk.toPublicKey(), sig: sk.sign(msg) });
      }
      for (let i = 0; i < 50; i++) {
        bls.asyncVerifyMultipleAggregateSignatures(sets);
        bls.asyncVerify(sets[i % 8].msg, sets[i % 8].pk, sets[i % 8].sig);
      }
      parentPort.postMessage('started');
      Atomics.wait(new Int32Array(workerData.block), 0, 0);
    `;
    const block = new SharedArrayBuffer(4);
    const worker = new Worker(source, { eval: true, workerData: { block } });
    const exited = new Promise((resolve) => worker.once('exit', resolve));
    const errors = [];
    worker.on('error', (err) => errors.push(err));
    await new Promise((resolve) => worker.once('message', resolve));
    const sets = signatureSets(8);
    const answers = await Promise.all([
      ...Array.from({ length: 20 }, () => bls.asyncVerifyMultipleAggregateSignatures(sets)),
      ...sets.map((s) => bls.asyncVerify(s.msg, s.pk, s.sig)),
    ]);
    assert.deepEqual(answers, Array(28).fill(true));
    await worker.terminate();
    await exited;
    assert.deepEqual(errors, []);
    assert.equal(await bls.asyncVerify(sets[0].msg, sets[0].pk, sets[0].sig), true);
  });
});

// --- ending with calls in flight, in child processes ---------------------------------------------

const EXIT_FIXTURE = fileURLToPath(new URL('./fixtures/exit-in-flight.mjs', import.meta.url));

function runChild(scenario) {
  return new Promise((resolve) => {
    const child = spawn(process.execPath, [EXIT_FIXTURE, scenario], { env: process.env });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (chunk) => (stdout += chunk));
    child.stderr.on('data', (chunk) => (stderr += chunk));
    // A hang inside the add-on would never end the child: the hard limit turns it into a failure.
    // The WebAssembly build does each call's work on the calling thread, and slower (a signature
    // 6.8 ms against 1.1 ms): a scenario took 20 to 30 s alone on a loaded machine, five at once
    // on two cores over 60 s. Under wine (Windows), where processes and workers start slowly, the
    // five took over 60 s on a loaded machine too.
    const slow = wasmPath || process.platform === 'win32';
    const timer = setTimeout(() => child.kill('SIGKILL'), slow ? 300_000 : 60_000);
    child.on('close', (status, signal) => {
      clearTimeout(timer);
      resolve({ status, signal, stdout, stderr });
    });
  });
}

describe('ending with calls in flight: no crash, no hang', { concurrency: true }, () => {
  // What each scenario prints last (see fixtures/exit-in-flight.mjs).
  const scenarios = {
    'exit-at-once': (out) => assert.deepEqual(out, { started: 300 }),
    'exit-on-first-answer': (out) =>
      assert.deepEqual(out, { started: 300, firstAnswerRight: true }),
    // Ending by itself, the process first waits for its calls.
    natural: (out) => assert.deepEqual(out, { started: 300, settled: 300, wrong: 0 }),
    workers: (out) => {
      assert.deepEqual(out.exits, { exit: 0, natural: 0, terminated: 1 });
      assert.deepEqual(
        out.natural,
        { settled: 150, wrong: 0 },
        'the worker that ended by itself settled its calls first',
      );
      assert.deepEqual(out.after, [true, false, [true, false]], 'the main thread still verifies');
    },
    'exit-with-workers': (out) => assert.deepEqual(out, { workersStarted: 3 }),
  };
  for (const [scenario, check] of Object.entries(scenarios)) {
    test(scenario, async () => {
      const run = await runChild(scenario);
      assert.equal(run.signal, null, `killed by ${run.signal}\n${run.stderr}`);
      assert.equal(run.status, 0, run.stderr);
      const lines = run.stdout.trim().split('\n');
      check(JSON.parse(lines[lines.length - 1]));
    });
  }
});

test("the host's own promises, whatever the global Promise is at the first call", async () => {
  // A replaced global must neither make the promises nor, put back, leave them broken.
  const script = `
    const bls = ${loadExpression};
    const sk = bls.SecretKey.fromBytes(new Uint8Array(32).fill(7));
    const msg = new Uint8Array(32), pk = sk.toPublicKey(), sig = sk.sign(msg);
    const Builtin = Promise;
    globalThis.Promise = function NotAPromise() { throw new Error('called'); };
    const first = bls.asyncVerify(msg, pk, sig);
    globalThis.Promise = Builtin;
    Builtin.all([first, bls.asyncVerify(msg, pk, sig)]).then((answers) =>
      console.log(JSON.stringify([first instanceof Builtin, ...answers])));`;
  const child = spawn(process.execPath, ['-e', script], { env: process.env });
  let out = '';
  let err = '';
  child.stdout.on('data', (d) => (out += d));
  child.stderr.on('data', (d) => (err += d));
  const code = await new Promise((resolve) => child.on('close', resolve));
  assert.equal(code, 0, err);
  assert.deepEqual(JSON.parse(out), [true, true, true]);
});
