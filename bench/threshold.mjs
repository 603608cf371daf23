// Threshold signatures: korvane-sig against bls-eth-wasm (Ethereum mode) on the same keys, ids and
// signatures. Recovering a signature from 67 of 100 and from 667 of 1000 shares; one secret share
// and one public share from 67 coefficients; recovering the secret key and the public key from 67
// of 100. Before any timing, both libraries' results are checked to be the same bytes (and the
// recovered values to be the master key's own), so both time the same, correct work.
//
//   node bench/threshold.mjs [--quick] [--json]
//
// The two libraries are timed alternately, several rounds; each figure is the median of the rounds'
// medians. korvane-sig is also timed on one processor (this script again under `taskset -c 0`,
// korvane-sig only), since its recoveries spread their multiplications over the worker pool while
// bls-eth-wasm runs on one thread. --json prints one JSON line after the table (bench/run.mjs
// reads it).
import { spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import os from 'node:os';
import { fileURLToPath } from 'node:url';

const require = createRequire(import.meta.url);
const ours = require('../index.js');
const args = new Set(process.argv.slice(2));
const quick = args.has('--quick');
const oursOnly = args.has('--ours-only');
const processors =
  typeof os.availableParallelism === 'function' ? os.availableParallelism() : os.cpus().length;

// The cases: [threshold k, holders n]. The signatures to recover come from k of the n holders
// picked with a fixed seed, not the first k, and in shuffled order.
const SMALL = [67, 100];
const LARGE = [667, 1000];
const SHARE_K = SMALL[0];
const label = ([k, n]) => `${k}-of-${n}`;
const OPERATIONS = {
  [`recoverSignature ${label(SMALL)}`]: { kind: 'signature', c: SMALL },
  [`recoverSignature ${label(LARGE)}`]: { kind: 'signature', c: LARGE },
  [`secretKeyShare k=${SHARE_K}`]: { kind: 'secretShare', c: SMALL },
  [`publicKeyShare k=${SHARE_K}`]: { kind: 'publicShare', c: SMALL },
  [`recoverSecretKey ${label(SMALL)}`]: { kind: 'secretKey', c: SMALL },
  [`recoverPublicKey ${label(SMALL)}`]: { kind: 'publicKey', c: SMALL },
};

const msg = new Uint8Array(32).fill(0x3c); // bls-eth-wasm signs 32-byte messages only
const hex = (bytes) => Buffer.from(bytes).toString('hex');

/** A deterministic choice of k distinct ids among 1 … n, in a shuffled order (xorshift32). */
function pickIds(k, n, seed = 0x2545f491) {
  const ids = Array.from({ length: n }, (_, i) => i + 1);
  let x = seed;
  for (let i = n - 1; i > 0; i--) {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    const j = (x >>> 0) % (i + 1);
    [ids[i], ids[j]] = [ids[j], ids[i]];
  }
  return ids.slice(0, k);
}

// --- inputs, as bytes: the same for both libraries --------------------------------------------
function inputs([k, n]) {
  const coefficients = Array.from({ length: k }, (_, j) =>
    ours.SecretKey.fromKeygen(
      new Uint8Array(32).fill(0x71),
      Uint8Array.of(j >> 8, j & 255, k & 255),
    ),
  );
  const ids = pickIds(k, n);
  const shares = ids.map((id) => ours.secretKeyShare(coefficients, id));
  return {
    k,
    n,
    ids,
    coefficients: coefficients.map((c) => c.toBytes()),
    commitments: coefficients.map((c) => c.toPublicKey().toBytes()),
    shares: shares.map((s) => s.toBytes()),
    sharePks: shares.map((s) => s.toPublicKey().toBytes()),
    signatures: shares.map((s) => s.sign(msg).toBytes()),
    master: coefficients[0].toBytes(),
    masterPk: coefficients[0].toPublicKey().toBytes(),
    masterSig: coefficients[0].sign(msg).toBytes(),
  };
}

// Each library's operations, over values decoded once (as a user keeps them). Each returns the
// result's bytes when called with `bytes` true, for the agreement check; timed, it only computes.
function oursOperations(x) {
  const coefficients = x.coefficients.map((b) => ours.SecretKey.fromBytes(b));
  const commitments = x.commitments.map((b) => ours.PublicKey.fromBytes(b, true));
  const shares = x.shares.map((b) => ours.SecretKey.fromBytes(b));
  const sharePks = x.sharePks.map((b) => ours.PublicKey.fromBytes(b, true));
  const signatures = x.signatures.map((b) => ours.Signature.fromBytes(b, true));
  const id = x.ids[0];
  return {
    signature: () => ours.recoverSignature(signatures, x.ids),
    secretShare: () => ours.secretKeyShare(coefficients, id),
    publicShare: () => ours.publicKeyShare(commitments, id),
    secretKey: () => ours.recoverSecretKey(shares, x.ids),
    publicKey: () => ours.recoverPublicKey(sharePks, x.ids),
    bytes: (value) => value.toBytes(),
  };
}

function blsEthOperations(peer, x) {
  const decode = (Type, bytes) => {
    const value = new Type();
    value.deserialize(bytes);
    return value;
  };
  const coefficients = x.coefficients.map((b) => decode(peer.SecretKey, b));
  const commitments = x.commitments.map((b) => decode(peer.PublicKey, b));
  const shares = x.shares.map((b) => decode(peer.SecretKey, b));
  const sharePks = x.sharePks.map((b) => decode(peer.PublicKey, b));
  const signatures = x.signatures.map((b) => decode(peer.Signature, b));
  const ids = x.ids.map((n) => {
    const id = new peer.Id();
    id.setInt(n);
    return id;
  });
  const made = (Type, fill) => {
    const value = new Type();
    fill(value);
    return value;
  };
  return {
    signature: () => made(peer.Signature, (s) => s.recover(signatures, ids)),
    secretShare: () => made(peer.SecretKey, (s) => s.share(coefficients, ids[0])),
    publicShare: () => made(peer.PublicKey, (p) => p.share(commitments, ids[0])),
    secretKey: () => made(peer.SecretKey, (s) => s.recover(shares, ids)),
    publicKey: () => made(peer.PublicKey, (p) => p.recover(sharePks, ids)),
    bytes: (value) => value.serialize(),
  };
}

/** What each operation must give, from korvane-sig's own single-key functions. */
function expected(x, kind) {
  return {
    signature: x.masterSig,
    secretShare: x.shares[0],
    publicShare: x.sharePks[0],
    secretKey: x.master,
    publicKey: x.masterPk,
  }[kind];
}

function checkAgreement(libraries, data) {
  for (const [name, { kind, c }] of Object.entries(OPERATIONS)) {
    const want = hex(expected(data[label(c)], kind));
    for (const [lib, ops] of Object.entries(libraries)) {
      const op = ops[label(c)];
      const got = hex(op.bytes(op[kind]()));
      if (got !== want)
        throw new Error(`${lib} ${name}: ${got.slice(0, 16)}…, not ${want.slice(0, 16)}…`);
    }
  }
}

// --- timing --------------------------------------------------------------------------------------
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

/**
 * The median time of one call, in ms: after a warm-up, calls are timed in batches long enough
 * for the clock (at least 1 ms), for about `budgetMs` and at least five batches.
 */
function timeCall(fn, budgetMs) {
  let warm = 0;
  const warmStart = performance.now();
  while (warm < 3 || (performance.now() - warmStart < budgetMs / 5 && warm < 1000)) {
    fn();
    warm++;
  }
  const estimate = (performance.now() - warmStart) / warm;
  const batch = Math.max(1, Math.ceil(1 / estimate));
  const perCall = [];
  const start = performance.now();
  while (perCall.length < 5 || performance.now() - start < budgetMs) {
    const t0 = performance.now();
    for (let i = 0; i < batch; i++) fn();
    perCall.push((performance.now() - t0) / batch);
  }
  return median(perCall);
}

function measure(libraries, rounds, budgetMs) {
  const samples = {};
  const names = Object.keys(libraries);
  for (let r = 0; r < rounds; r++) {
    // Alternate which library goes first, round by round.
    const order = r % 2 ? [...names].reverse() : names;
    for (const [name, { kind, c }] of Object.entries(OPERATIONS)) {
      for (const lib of order) {
        const op = libraries[lib][label(c)];
        ((samples[name] ??= {})[lib] ??= []).push(timeCall(op[kind], budgetMs));
      }
    }
  }
  return Object.fromEntries(
    Object.entries(samples).map(([name, byLib]) => [
      name,
      Object.fromEntries(Object.entries(byLib).map(([lib, xs]) => [lib, median(xs)])),
    ]),
  );
}

// --- main ----------------------------------------------------------------------------------------
const cases = [SMALL, LARGE];
const data = Object.fromEntries(cases.map((c) => [label(c), inputs(c)]));
const rounds = quick ? 1 : 5;
const budgetMs = quick ? 150 : 600;

if (oursOnly) {
  const libraries = {
    ours: Object.fromEntries(cases.map((c) => [label(c), oursOperations(data[label(c)])])),
  };
  checkAgreement(libraries, data);
  const figures = measure(libraries, Math.max(1, Math.ceil(rounds / 2)), budgetMs);
  console.log(
    JSON.stringify({
      processors,
      ours: Object.fromEntries(Object.entries(figures).map(([k, v]) => [k, v.ours])),
    }),
  );
  process.exit(0);
}

const blsEth = require('bls-eth-wasm');
await blsEth.init(blsEth.BLS12_381);
const libraries = {
  ours: Object.fromEntries(cases.map((c) => [label(c), oursOperations(data[label(c)])])),
  blsEth: Object.fromEntries(
    cases.map((c) => [label(c), blsEthOperations(blsEth, data[label(c)])]),
  ),
};
checkAgreement(libraries, data);
const figures = measure(libraries, rounds, budgetMs);

// korvane-sig on one processor, in a child under taskset (left out where taskset is missing).
let oneProcessor = null;
if (processors > 1 && spawnSync('taskset', ['--version']).status === 0) {
  const child = spawnSync(
    'taskset',
    [
      '-c',
      '0',
      process.execPath,
      fileURLToPath(import.meta.url),
      '--ours-only',
      ...(quick ? ['--quick'] : []),
    ],
    { encoding: 'utf8' },
  );
  if (child.status === 0) oneProcessor = JSON.parse(child.stdout.trim().split('\n').pop()).ours;
  else
    console.log(
      `korvane-sig on one processor: left out (${child.stderr.trim().split('\n').pop()})`,
    );
}

const results = Object.fromEntries(
  Object.entries(figures).map(([name, r]) => [
    name,
    { ours: r.ours, blsEth: r.blsEth, oursOneProcessor: oneProcessor?.[name] ?? null },
  ]),
);
const host = `Node.js ${process.version}, korvane-sig ${ours.runtime}, ${processors} processor(s)`;
const ms = (v) => (v == null ? '' : v >= 100 ? v.toFixed(1) : v.toFixed(3));
console.log(`threshold signatures, ${host}, median of ${rounds} rounds (ms per call):`);
console.table(
  Object.entries(results).map(([operation, r]) => ({
    operation,
    'korvane-sig': ms(r.ours),
    'bls-eth-wasm': ms(r.blsEth),
    'bls-eth-wasm / ours': (r.blsEth / r.ours).toFixed(1),
    'korvane-sig, 1 processor': ms(r.oursOneProcessor),
    'bls-eth-wasm / ours, 1 processor':
      r.oursOneProcessor == null ? '' : (r.blsEth / r.oursOneProcessor).toFixed(1),
  })),
);
const large = results[`recoverSignature ${label(LARGE)}`];
const slowest = Math.min(...Object.values(results).map((r) => r.blsEth / r.ours));
console.log(
  `faster than bls-eth-wasm on every row: ${slowest > 1 ? 'yes' : 'no'} (least ${slowest.toFixed(2)} x); ` +
    `recoverSignature ${label(LARGE)}: ${(large.blsEth / large.ours).toFixed(1)} x (target >= 10)`,
);
if (args.has('--json')) {
  console.log(
    JSON.stringify({
      host,
      runtime: ours.runtime,
      processors,
      rounds,
      results,
      loadavg: os.loadavg(),
    }),
  );
}
