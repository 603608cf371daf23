// What test/browser.test.mjs runs in a Chromium page with the package's browser build (static
// served, then bundled by esbuild): the consensus vectors through test/smoke/checks.cjs, a batch
// with one bad set (synchronous, asynchronous, and the bad-set finder) and bad input. Plain
// module code, so that Node.js can run badInputs with the native add-on for comparison.

/** The set of the page's batch of 64 that carries another message's signature. */
export const BAD_SET = 37;

const VECTOR_FILES = ['sign', 'verify', 'aggregate', 'aggregate_verify', 'fast_aggregate_verify'];

async function fetchJson(url) {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${url}: ${response.status}`);
  return response.json();
}

/** Bad calls: what each throws, as { call, type, code, message } (the same in every build). */
export function badInputs(bls) {
  const calls = {
    'PublicKey.fromBytes of 47 bytes': () => bls.PublicKey.fromBytes(new Uint8Array(47)),
    'SecretKey.fromHex of non-hex text': () => bls.SecretKey.fromHex('zz'),
    'SecretKey.fromBytes of zeros': () => bls.SecretKey.fromBytes(new Uint8Array(32)),
    'verify with a text message': () => bls.verify('abc', null, null),
    'a batch set without msg': () => bls.verifyMultipleAggregateSignatures([{}]),
  };
  return Object.entries(calls).map(([call, fn]) => {
    try {
      return { call, returned: String(fn()) };
    } catch (err) {
      return {
        call,
        type: Object.getPrototypeOf(err).constructor.name,
        code: err.code,
        message: err.message,
      };
    }
  });
}

// `count` sets over distinct messages; the set at `bad` (if any) has another message's signature.
function batch(bls, count, bad) {
  return Array.from({ length: count }, (_, i) => {
    const sk = bls.SecretKey.fromKeygen(new Uint8Array(32).fill(i + 1));
    const msg = new Uint8Array(32).fill(255 - i);
    const sig = sk.sign(i === bad ? new Uint8Array(32) : msg);
    return { msg, pk: sk.toPublicKey(), sig };
  });
}

/**
 * Everything the page checks; `bls` is the package's module namespace, `runChecks` that of
 * checks.cjs. Resolves to a summary that the test compares with Node's, or rejects.
 */
export async function run(bls, runChecks, vectorsUrl) {
  const counts = await fetchJson(new URL('cases.json', vectorsUrl));
  const files = {};
  for (const name of VECTOR_FILES)
    files[name] = await fetchJson(new URL(`consensus/${name}.json`, vectorsUrl));
  const vectors = await runChecks(
    bls,
    { counts, cases: (name) => files[name] },
    navigator.userAgent,
  );

  const good = batch(bls, 64, -1);
  const bad = batch(bls, 64, BAD_SET);
  const pending = bls.asyncVerifyMultipleAggregateSignatures(bad);
  const each = await bls.asyncVerifyMultipleAggregateSignaturesEach(bad);
  return {
    vectors,
    runtime: bls.runtime,
    names: Object.keys(bls).filter((name) => name !== 'default'),
    defaultKeys: Object.keys(bls.default),
    sameObjects: Object.keys(bls.default).every((name) => bls.default[name] === bls[name]),
    batch: {
      good: bls.verifyMultipleAggregateSignatures(good),
      bad: bls.verifyMultipleAggregateSignatures(bad),
      asyncIsPromise: pending instanceof Promise,
      asyncBad: await pending,
      asyncGood: await bls.asyncVerifyMultipleAggregateSignatures(good),
      asyncVerify: await bls.asyncVerify(good[0].msg, good[0].pk, good[0].sig),
      finder: bls.verifyMultipleAggregateSignaturesEach(bad).flatMap((ok, i) => (ok ? [] : [i])),
      asyncFinder: each.flatMap((ok, i) => (ok ? [] : [i])),
    },
    badInputs: badInputs(bls),
  };
}
