// Arguments whose bytes change under the call: SharedArrayBuffers written by another thread, and
// storage taken away by JavaScript that runs while later arguments are read.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { Worker } from 'node:worker_threads';
import bls from './common/load.mjs';
import { secretKey, setDetachingOnRead, signatureSets } from './common/keys.mjs';
import { FIELD_MODULUS as P, fromBig, toBig } from './common/points.mjs';

const { PublicKey, SecretKey } = bls;

test('a key whose first byte another thread keeps flipping is never read past its view', async () => {
  // A key whose compressed form has the sign flag clear: flipping bit 7 then turns it into a
  // well-formed uncompressed header. Right after the view sit the bytes of -y, so a decoder that
  // looked at the byte twice and read 96 bytes would find the negated key there.
  let i = 0;
  let pk;
  do pk = secretKey(1000 + i++).toPublicKey();
  while (pk.toBytes()[0] & 0x20);
  const compressed = pk.toBytes();
  const y = toBig(pk.toBytes(false).subarray(48));
  const negated = PublicKey.fromBytes(
    Uint8Array.from([...pk.toBytes(false).subarray(0, 48), ...fromBig(P - y, 48)]),
  ).toHex();

  const shared = new SharedArrayBuffer(96);
  const view = new Uint8Array(shared, 0, 48);
  view.set(compressed);
  new Uint8Array(shared, 48, 48).set(fromBig(P - y, 48));
  const stop = new Int32Array(new SharedArrayBuffer(4));
  const flipper = new Worker(
    `const { workerData: { shared, stop } } = require('node:worker_threads');
     const bytes = new Uint8Array(shared), flag = new Int32Array(stop);
     while (Atomics.load(flag, 0) === 0) Atomics.xor(bytes, 0, 0x80);`,
    { eval: true, workerData: { shared, stop: stop.buffer } },
  );
  await new Promise((resolve) => flipper.once('online', resolve));

  const seen = { key: 0, refused: 0, negated: 0, other: 0 };
  try {
    const until = Date.now() + 1000;
    while (Date.now() < until) {
      let hex;
      try {
        hex = PublicKey.fromBytes(view).toHex();
      } catch (err) {
        assert.equal(err.code, 'BLST_BAD_ENCODING');
        seen.refused++;
        continue;
      }
      if (hex === pk.toHex()) seen.key++;
      else if (hex === negated) seen.negated++;
      else seen.other++;
    }
  } finally {
    Atomics.store(stop, 0, 1);
    await flipper.terminate();
  }
  assert.equal(seen.negated, 0, `bytes outside the view were decoded: ${JSON.stringify(seen)}`);
  assert.equal(seen.other, 0, JSON.stringify(seen));
  assert.ok(seen.key > 0 && seen.refused > 0, `both forms were seen: ${JSON.stringify(seen)}`);
});

test('storage transferred away by a later getter is read as it is at compute time', () => {
  const [a, b] = signatureSets(2);

  // The first set's message is empty by the time the batch is computed: the batch is false.
  const victim = Uint8Array.from(a.msg);
  assert.equal(
    bls.verifyMultipleAggregateSignatures([{ ...a, msg: victim }, setDetachingOnRead(victim, b)]),
    false,
  );
  assert.equal(victim.length, 0);
  const intact = Uint8Array.from(a.msg);
  assert.equal(bls.verifyMultipleAggregateSignatures([{ ...a, msg: intact }, b]), true);

  // aggregateVerify and fastAggregateVerify: an array element's getter detaches the message.
  const sk = SecretKey.fromBytes(new Uint8Array(32).fill(3));
  const message = Uint8Array.of(1, 2, 3);
  const sig = sk.sign(message);
  const pks = (victimMsg) => {
    const list = [sk.toPublicKey()];
    Object.defineProperty(list, 0, {
      get() {
        structuredClone(victimMsg.buffer, { transfer: [victimMsg.buffer] });
        return sk.toPublicKey();
      },
    });
    return list;
  };
  const m1 = Uint8Array.from(message);
  assert.equal(bls.fastAggregateVerify(m1, pks(m1), sig), false);
  const m2 = Uint8Array.from(message);
  assert.equal(bls.aggregateVerify([m2], pks(m2), sig), false);
  assert.equal(bls.fastAggregateVerify(Uint8Array.from(message), [sk.toPublicKey()], sig), true);
});

test('batch messages that another thread keeps rewriting give an answer, never a read outside them', async () => {
  // Grouping sets by message compares their bytes; with the bytes changing under the comparison,
  // a sort over the live bytes sees no consistent order and runs off its array.
  const count = 16;
  const shared = new SharedArrayBuffer(count * 32);
  const sets = signatureSets(count).map((set, i) => {
    const msg = new Uint8Array(shared, i * 32, 32);
    msg.set(set.msg.subarray(0, 32));
    return { ...set, msg };
  });
  const stop = new Int32Array(new SharedArrayBuffer(4));
  const writer = new Worker(
    `const { workerData: { shared, stop } } = require('node:worker_threads');
     const bytes = new Uint8Array(shared), flag = new Int32Array(stop);
     let x = 1;
     while (Atomics.load(flag, 0) === 0) {
       x = (x * 1103515245 + 12345) >>> 0;
       // A few values only, so that messages keep coming equal and unequal.
       bytes[x % bytes.length] = (x >>> 16) & 3;
     }`,
    { eval: true, workerData: { shared, stop: stop.buffer } },
  );
  await new Promise((resolve) => writer.once('online', resolve));
  const answers = { batch: new Set(), each: 0 };
  try {
    const until = Date.now() + 3000;
    for (let call = 0; call < 2000 && Date.now() < until; call++) {
      answers.batch.add(bls.verifyMultipleAggregateSignatures(sets));
      const each = bls.verifyMultipleAggregateSignaturesEach(sets);
      assert.equal(each.length, count);
      answers.each++;
    }
  } finally {
    Atomics.store(stop, 0, 1);
    await writer.terminate();
  }
  // The messages no longer match their signatures once rewritten: the batch is refused.
  assert.ok(answers.batch.has(false), `answers: ${[...answers.batch]}`);
  assert.ok(answers.each > 0);
});
