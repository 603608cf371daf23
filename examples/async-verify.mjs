// Verification off the JavaScript thread. Many signature sets are cut into batches and verified
// with asyncVerifyMultipleAggregateSignatures, a few batches in flight at once, while a 1 ms timer
// shows how long the event loop is kept from turning; the same batches verified synchronously, for
// comparison, hold the event loop for a whole batch each. One batch holds bad sets, and
// asyncVerifyMultipleAggregateSignaturesEach names them.
//
//   node examples/async-verify.mjs [number-of-batches] [sets-per-batch]
//
// The delays printed depend on the machine and its load; the answers do not.
//
// EXAMPLE KEYS ONLY: every key below is a throwaway made from crypto.randomBytes for this run and
// never stored. Real keys also start from 32 or more bytes of crypto.randomBytes, kept secret.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { performance } from 'node:perf_hooks';
import { setImmediate as turn } from 'node:timers/promises';
import {
  SecretKey,
  asyncVerify,
  asyncVerifyMultipleAggregateSignatures,
  asyncVerifyMultipleAggregateSignaturesEach,
  verifyMultipleAggregateSignatures,
  verifyMultipleAggregateSignaturesEach,
} from 'korvane-sig';

const batchCount = Number(process.argv[2] ?? 16);
const batchSize = Number(process.argv[3] ?? 64);
const inFlight = 4;
const text = new TextEncoder();

// A few validators, each signing many messages.
const validators = Array.from({ length: 16 }, () => SecretKey.fromKeygen(randomBytes(32))); // example only
const batches = Array.from({ length: batchCount }, (_, b) =>
  Array.from({ length: batchSize }, (_, i) => {
    const sk = validators[(b * batchSize + i) % validators.length];
    const msg = text.encode(`attestation ${b}/${i}`);
    return { msg, pk: sk.toPublicKey(), sig: sk.sign(msg) };
  }),
);

// Three bad sets in one batch: a message changed after signing, and two signatures swapped
// between their sets (the random weights of a batch catch the swap; a plain sum would not).
const badBatch = Math.floor(batchCount / 2);
const bad = [3, batchSize - 2, batchSize - 1];
const target = batches[badBatch];
target[bad[0]] = { ...target[bad[0]], msg: text.encode('attestation forged') };
[target[bad[1]].sig, target[bad[2]].sig] = [target[bad[2]].sig, target[bad[1]].sig];
const expected = batches.map((_, b) => b !== badBatch);

// Runs `work` while a timer ticks every millisecond; returns the answers and the longest gap
// between two ticks, in milliseconds: how long the event loop was kept from turning.
async function monitored(work) {
  let last = performance.now();
  let longest = 0;
  const timer = setInterval(() => {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
  }, 1);
  const answers = await work();
  clearInterval(timer);
  return { answers, longest: Math.max(longest, performance.now() - last) };
}

// One call first, so that starting the worker pool is not timed below.
assert.equal(await asyncVerifyMultipleAggregateSignatures(batches[0]), true);

// Asynchronous: at most `inFlight` batches verifying at any time, each started as another ends.
const asyncRun = await monitored(async () => {
  const answers = new Array(batches.length);
  let next = 0;
  const lane = async () => {
    while (next < batches.length) {
      const b = next++;
      answers[b] = await asyncVerifyMultipleAggregateSignatures(batches[b]);
    }
  };
  await Promise.all(Array.from({ length: inFlight }, lane));
  return answers;
});
console.log(
  `${batchCount} batches of ${batchSize} sets, ${inFlight} in flight: ${asyncRun.answers.join(' ')}`,
);
console.log(`  longest gap between ticks of a 1 ms timer: ${asyncRun.longest.toFixed(1)} ms`);
assert.deepEqual(asyncRun.answers, expected);

// Synchronous: the event loop turns only between batches.
const syncRun = await monitored(async () => {
  const answers = [];
  for (const batch of batches) {
    answers.push(verifyMultipleAggregateSignatures(batch));
    await turn();
  }
  return answers;
});
console.log(`the same batches, synchronously: ${syncRun.answers.join(' ')}`);
console.log(`  longest gap between ticks of a 1 ms timer: ${syncRun.longest.toFixed(1)} ms`);
assert.deepEqual(syncRun.answers, expected);

// The failed batch: which of its sets are bad?
const failed = asyncRun.answers.flatMap((ok, b) => (ok ? [] : [b]));
for (const b of failed) {
  const each = await asyncVerifyMultipleAggregateSignaturesEach(batches[b]);
  const culprits = each.flatMap((ok, i) => (ok ? [] : [i]));
  console.log(`batch ${b} failed; its bad sets: ${culprits.join(', ')}`);
  assert.deepEqual(culprits, bad);
  assert.deepEqual(verifyMultipleAggregateSignaturesEach(batches[b]), each);

  // The same sets verified alone, all in flight together, agree.
  const alone = await Promise.all(batches[b].map((s) => asyncVerify(s.msg, s.pk, s.sig)));
  assert.deepEqual(alone, each);
  console.log(`  verified alone, ${alone.length} calls in flight: the same sets fail`);
}
assert.deepEqual(failed, [badBatch]);

// A message buffer may be reused as soon as the call returns: the call has copied it.
const scratch = new Uint8Array(64);
const { msg, pk, sig } = batches[0][0];
scratch.set(msg);
const pending = asyncVerify(scratch.subarray(0, msg.length), pk, sig);
scratch.fill(0xff);
const stillTrue = await pending;
console.log(`a message overwritten right after the call: ${stillTrue}`);
assert.equal(stillTrue, true);
