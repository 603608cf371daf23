// Use from worker_threads. The main thread makes the signatures of a committee on one message and
// hands them out, as bytes, to a few workers. Each worker loads korvane-sig for itself, decodes
// and validates its share, batch-verifies it, and sends back the sum of its keys and of its
// signatures as bytes. The main thread then adds up the workers' sums and verifies the whole
// committee's aggregate with a single verify.
//
//   node examples/workers.mjs [workers] [signers]
//
// Keys and signatures cross threads as bytes: an instance made in one thread cannot be used in
// another (postMessage turns it into an empty plain object, which the add-on refuses).
//
// EXAMPLE KEYS ONLY: every key below is a throwaway made from crypto.randomBytes for this run and
// never stored. Real keys also start from 32 or more bytes of crypto.randomBytes, kept secret.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { Worker, isMainThread, parentPort, threadId, workerData } from 'node:worker_threads';
import {
  PublicKey,
  SecretKey,
  Signature,
  aggregatePublicKeys,
  aggregateSerializedPublicKeys,
  aggregateSerializedSignatures,
  aggregateSignatures,
  verify,
  verifyMultipleAggregateSignatures,
} from 'korvane-sig';

if (isMainThread) {
  const workers = Number(process.argv[2] ?? 4);
  const signers = Number(process.argv[3] ?? 200);
  const message = new TextEncoder().encode('epoch 42 checkpoint');

  // The signers: one key pair each, all signing the same message.
  const shares = Array.from({ length: workers }, () => []);
  for (let i = 0; i < signers; i++) {
    const sk = SecretKey.fromKeygen(randomBytes(32)); // example only
    shares[i % workers].push({ pk: sk.toPublicKey().toBytes(), sig: sk.sign(message).toBytes() });
  }

  // One worker per share; each answers with { valid, pk, sig } for its share.
  const run = (share) =>
    new Promise((resolve, reject) => {
      const worker = new Worker(new URL(import.meta.url), { workerData: { message, share } });
      worker.once('message', resolve);
      worker.once('error', reject);
    });
  const results = await Promise.all(shares.map(run));
  for (const r of results) {
    console.log(`worker ${r.threadId}: ${r.count} signatures, batch valid: ${r.valid}`);
    assert.equal(r.valid, true);
  }

  // The main thread adds up the workers' partial sums, given to it as bytes.
  const totalKey = aggregateSerializedPublicKeys(results.map((r) => r.pk));
  const totalSignature = aggregateSerializedSignatures(results.map((r) => r.sig));
  const all = verify(message, totalKey, totalSignature);
  console.log(`main: aggregate of all ${signers} signatures verifies: ${all}`);
  assert.equal(all, true);

  // What happens to an instance sent to a worker: it arrives as a plain object and is refused.
  const probe = new Worker(new URL(import.meta.url), {
    workerData: { message, probe: totalKey },
  });
  const answer = await new Promise((resolve, reject) => {
    probe.once('message', resolve);
    probe.once('error', reject);
  });
  console.log(`main: a PublicKey instance posted to a worker is refused there: ${answer}`);
  assert.equal(answer, 'InvalidArg');
} else if (workerData.probe !== undefined) {
  // The instance arrived as a copy of its (absent) own properties: {}.
  try {
    verify(
      workerData.message,
      workerData.probe,
      SecretKey.fromKeygen(randomBytes(32)).sign(workerData.message),
    );
    parentPort.postMessage('accepted');
  } catch (err) {
    parentPort.postMessage(err.code);
  }
} else {
  // This thread's own classes: decode and validate everything received from elsewhere.
  const { message, share } = workerData;
  const sets = share.map(({ pk, sig }) => ({
    msg: message,
    pk: PublicKey.fromBytes(pk, true),
    sig: Signature.fromBytes(sig, true),
  }));
  // Verification blocks this worker's thread while the process-wide pool does the pairings; the
  // main thread's event loop stays free.
  const valid = verifyMultipleAggregateSignatures(sets);
  parentPort.postMessage({
    threadId,
    count: sets.length,
    valid,
    pk: aggregatePublicKeys(sets.map((s) => s.pk)).toBytes(),
    sig: aggregateSignatures(sets.map((s) => s.sig)).toBytes(),
  });
}
