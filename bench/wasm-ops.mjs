// The WebAssembly comparison's work, the same in Node.js (bench/wasm.mjs) and in a Chromium page
// (bench/wasm-browser.mjs): korvane-sig's WebAssembly build, bls-eth-wasm (WebAssembly) and
// @noble/curves (JavaScript, long signatures: keys in G1, signatures in G2, this ciphersuite) on
// the same keys and messages. Each library gets its keys and signatures decoded once, as a user
// keeps them; hashing the message to the curve is part of every timed call. Before timing, each
// library's answers are checked: its signature's bytes equal ours, and every check answers true.
// Plain module code with no host module: it runs wherever the three libraries load.

export const N = 128;
export const DST = 'BLS_SIG_BLS12381G2_XMD:SHA-256_SSWU_RO_POP_';
export const FAST = `fastAggregateVerify ${N}`;
export const BATCH = `verifyMultipleAggregateSignatures ${N}`;
export const OPERATIONS = ['sign', 'verify', FAST, BATCH];
export const LIBRARIES = ['korvane-sig wasm', 'bls-eth-wasm', '@noble/curves'];

/** N keys, N 32-byte messages (bls-eth-wasm signs only 32 bytes) and their signatures, as bytes. */
function inputs(bls) {
  const sks = Array.from({ length: N }, (_, i) =>
    bls.SecretKey.fromKeygen(new Uint8Array(32).fill(0x5a), Uint8Array.of(i)),
  );
  const msgs = sks.map((_, i) => new Uint8Array(32).fill(0xa5).fill(i, 0, 1));
  return {
    sks: sks.map((sk) => sk.toBytes()),
    msgs,
    pks: sks.map((sk) => sk.toPublicKey().toBytes()),
    sigs: sks.map((sk, i) => sk.sign(msgs[i]).toBytes()),
    // One message signed by all N keys, summed: what fastAggregateVerify checks.
    fastSig: bls.aggregateSignatures(sks.map((sk) => sk.sign(msgs[0]))).toBytes(),
  };
}

// Each library's four operations; each returns the signature's bytes (sign) or the answer.
function oursOps(bls, x) {
  const sk = bls.SecretKey.fromBytes(x.sks[0]);
  const pks = x.pks.map((b) => bls.PublicKey.fromBytes(b, true));
  const sigs = x.sigs.map((b) => bls.Signature.fromBytes(b, true));
  const fastSig = bls.Signature.fromBytes(x.fastSig, true);
  const sets = pks.map((pk, i) => ({ msg: x.msgs[i], pk, sig: sigs[i] }));
  return {
    sign: () => sk.sign(x.msgs[0]).toBytes(),
    verify: () => bls.verify(x.msgs[0], pks[0], sigs[0]),
    [FAST]: () => bls.fastAggregateVerify(x.msgs[0], pks, fastSig),
    [BATCH]: () => bls.verifyMultipleAggregateSignatures(sets),
  };
}

function blsEthOps(peer, x) {
  const decode = (Type, bytes) => {
    const value = new Type();
    value.deserialize(bytes);
    return value;
  };
  const sk = decode(peer.SecretKey, x.sks[0]);
  const pks = x.pks.map((b) => decode(peer.PublicKey, b));
  const sigs = x.sigs.map((b) => decode(peer.Signature, b));
  const fastSig = decode(peer.Signature, x.fastSig);
  return {
    sign: () => sk.sign(x.msgs[0]).serialize(),
    verify: () => pks[0].verify(sigs[0], x.msgs[0]),
    [FAST]: () => fastSig.fastAggregateVerify(pks, x.msgs[0]),
    [BATCH]: () => peer.multiVerify(pks, sigs, x.msgs),
  };
}

// @noble/curves has no randomised batch check: its batch figure is the check of the sum of the N
// signatures against the N (message, key) pairs, one pairing per pair.
function nobleOps(bls12_381, x) {
  const noble = bls12_381.longSignatures;
  const pks = x.pks.map((b) => bls12_381.G1.Point.fromBytes(b));
  const sigs = x.sigs.map((b) => bls12_381.G2.Point.fromBytes(b));
  const fastSig = bls12_381.G2.Point.fromBytes(x.fastSig);
  return {
    sign: () => noble.Signature.toBytes(noble.sign(noble.hash(x.msgs[0], DST), x.sks[0])),
    verify: () => noble.verify(sigs[0], noble.hash(x.msgs[0], DST), pks[0]),
    [FAST]: () => noble.verify(fastSig, noble.hash(x.msgs[0], DST), noble.aggregatePublicKeys(pks)),
    [BATCH]: () =>
      noble.verifyBatch(
        noble.aggregateSignatures(sigs),
        x.msgs.map((m, i) => ({ message: noble.hash(m, DST), publicKey: pks[i] })),
      ),
  };
}

const sameBytes = (a, b) => a.length === b.length && a.every((v, i) => v === b[i]);

function check(name, ops, ourSignature) {
  if (!sameBytes(ops.sign(), ourSignature)) throw new Error(`${name}: another signature`);
  for (const op of OPERATIONS.slice(1))
    if (ops[op]() !== true) throw new Error(`${name}: ${op} does not verify`);
}

/**
 * The median time of one call of fn in ms: calls are grouped so that a sample lasts at least
 * minMs (a coarse clock, as a page's, then still reads well), after one warm-up call.
 */
function median(fn, { samples, minMs, now }) {
  fn();
  let reps = 1;
  for (;;) {
    const t0 = now();
    for (let i = 0; i < reps; i++) fn();
    if (now() - t0 >= minMs || reps >= 4096) break;
    reps *= 2;
  }
  const times = [];
  for (let s = 0; s < samples; s++) {
    const t0 = now();
    for (let i = 0; i < reps; i++) fn();
    times.push((now() - t0) / reps);
  }
  times.sort((a, b) => a - b);
  return times[times.length >> 1];
}

/**
 * Checks and times the three libraries. `ours` is korvane-sig's exports (the WebAssembly build),
 * `blsEth` bls-eth-wasm after its init, `bls12_381` @noble/curves' export of that name; `now` the
 * host's clock in ms. Returns { [operation]: { [library]: ms } }; `extra` adds libraries (name ->
 * korvane-sig-like exports, as the native add-on in Node.js).
 */
export function compare({ ours, blsEth, bls12_381, extra = {} }, { now, quick = false }) {
  const x = inputs(ours);
  const ourSignature = oursOps(ours, x).sign();
  const libraries = {
    [LIBRARIES[0]]: oursOps(ours, x),
    [LIBRARIES[1]]: blsEthOps(blsEth, x),
    [LIBRARIES[2]]: nobleOps(bls12_381, x),
    ...Object.fromEntries(Object.entries(extra).map(([name, bls]) => [name, oursOps(bls, x)])),
  };
  for (const [name, ops] of Object.entries(libraries)) check(name, ops, ourSignature);
  const results = {};
  for (const op of OPERATIONS) {
    results[op] = {};
    for (const [name, ops] of Object.entries(libraries)) {
      const slow = name === LIBRARIES[2] && op !== 'sign' && op !== 'verify';
      results[op][name] = median(ops[op], {
        samples: quick ? 3 : slow ? 5 : 15,
        minMs: quick ? 20 : 100,
        now,
      });
    }
  }
  return results;
}

/** Rows for console.table: each library's ms and korvane-sig's ratio to it (ours / theirs). */
export function tableRows(results) {
  return Object.entries(results).map(([op, byLibrary]) => {
    const ours = byLibrary[LIBRARIES[0]];
    const row = { operation: op };
    for (const [name, ms] of Object.entries(byLibrary)) row[`${name} ms`] = ms.toFixed(3);
    for (const name of Object.keys(byLibrary).slice(1))
      row[`ours / ${name}`] = (ours / byLibrary[name]).toFixed(2);
    return row;
  });
}
