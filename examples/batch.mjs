// Batch verification: many signature sets, each a message with its key and signature, checked in
// one randomised pairing test by verifyMultipleAggregateSignatures. A tampered set makes the whole
// batch false; the batch does not say which set failed, so the example then finds it by
// verifying the sets one at a time.
//
//   node examples/batch.mjs [number-of-sets]
//
// EXAMPLE KEYS ONLY: every key below is a throwaway made from crypto.randomBytes for this run and
// never stored. Real keys also start from 32 or more bytes of crypto.randomBytes, kept secret.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { performance } from 'node:perf_hooks';
import {
  SecretKey,
  aggregatePublicKeys,
  aggregateSignatures,
  verify,
  verifyMultipleAggregateSignatures,
} from 'korvane-sig';

const n = Number(process.argv[2] ?? 256);
const text = new TextEncoder();

const sets = [];
for (let i = 0; i < n; i++) {
  const sk = SecretKey.fromKeygen(randomBytes(32)); // example only
  const msg = text.encode(`attestation ${i}`);
  sets.push({ msg, pk: sk.toPublicKey(), sig: sk.sign(msg) });
}

// A set may itself hold an aggregate: four signers of one message, as one key and one signature.
const quorum = Array.from({ length: 4 }, () => SecretKey.fromKeygen(randomBytes(32))); // example only
const quorumMsg = text.encode('checkpoint 77');
sets.push({
  msg: quorumMsg,
  pk: aggregatePublicKeys(quorum.map((sk) => sk.toPublicKey())),
  sig: aggregateSignatures(quorum.map((sk) => sk.sign(quorumMsg))),
});

const time = (fn) => {
  const start = performance.now();
  const result = fn();
  return [result, performance.now() - start];
};

const [batchOk, batchMs] = time(() => verifyMultipleAggregateSignatures(sets));
console.log(`${sets.length} sets in one batch: ${batchOk} (${batchMs.toFixed(1)} ms)`);
assert.equal(batchOk, true);

const [oneByOne, singleMs] = time(() => sets.every((s) => verify(s.msg, s.pk, s.sig)));
console.log(`the same sets verified one at a time: ${oneByOne} (${singleMs.toFixed(1)} ms)`);
assert.equal(oneByOne, true);

// Tamper with one set: its message no longer matches its signature.
const bad = Math.floor(sets.length / 3);
const tampered = sets.slice();
tampered[bad] = { ...tampered[bad], msg: text.encode('attestation 999999') };
const tamperedOk = verifyMultipleAggregateSignatures(tampered);
console.log(`the batch with set ${bad} tampered: ${tamperedOk}`);
assert.equal(tamperedOk, false);

// Two valid signatures swapped between two signers of one message: the plain sums still match,
// but each set is weighted by its own random scalar, so the batch catches it.
const [a, b] = [SecretKey.fromKeygen(randomBytes(32)), SecretKey.fromKeygen(randomBytes(32))]; // example only
const shared = text.encode('same message');
const swapped = [
  { msg: shared, pk: a.toPublicKey(), sig: b.sign(shared) },
  { msg: shared, pk: b.toPublicKey(), sig: a.sign(shared) },
];
const swappedOk = verifyMultipleAggregateSignatures(swapped);
console.log(`two signatures swapped between their signers: ${swappedOk}`);
assert.equal(swappedOk, false);

// The batch answer covers all sets. To name the culprit, fall back to one check per set.
const culprits = tampered.flatMap((s, i) => (verify(s.msg, s.pk, s.sig) ? [] : [i]));
console.log(`sets that fail on their own: ${culprits.join(', ')}`);
assert.deepEqual(culprits, [bad]);

// Untrusted keys and signatures: ask the batch to check the subgroups too (or validate them when
// decoding them with fromBytes(bytes, true)).
const checked = verifyMultipleAggregateSignatures(sets, true, true);
console.log(`the batch with keyCheck and sigCheck: ${checked}`);
assert.equal(checked, true);

// An empty batch is false, not an error.
console.log(`an empty batch: ${verifyMultipleAggregateSignatures([])}`);
