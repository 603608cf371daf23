// One benchmark run: korvane-sig, the raw-blst limit (bench/native/limit.c), and the two libraries
// a JavaScript user would otherwise pick, on the same inputs, side by side.
//
//   npm run bench                 everything; writes bench/results.json and bench/batch-verify.svg,
//                                 then docs/performance.md from them (bench/report.mjs)
//   node bench/run.mjs --quick    shorter timings (a smoke run)
//   node bench/run.mjs --scaling  only the processor-scaling measurement (1, 2 and 4 processors
//                                 by taskset, ours and the limit alternately)
//   node bench/run.mjs --latency  only the latency of the checks of one pair (verify, and
//                                 aggregateVerify and fastAggregateVerify of one key, and their
//                                 asynchronous variants), idle and while another thread runs batches
//   node bench/run.mjs --large    only batches of 1 024, 4 096 and 16 384 sets against the limit
//   node bench/run.mjs --async    only asynchronous verification (event loop, throughput) and the
//                                 bad-set finder
//   node bench/run.mjs --wasm     only the WebAssembly build against bls-eth-wasm and @noble/curves,
//                                 in Node.js and in headless Chromium (bench/wasm.mjs,
//                                 bench/wasm-browser.mjs)
//   node bench/run.mjs --threshold  only the threshold functions (recovering signatures and keys,
//                                 the shares of a key) against bls-eth-wasm (bench/threshold.mjs)
//
// Each figure is the median of the timed samples taken after a warm-up. The machine is shared and
// noisy: the comparisons that matter (ours against the limit, one processor against all) are
// measured alternately, several rounds, and the medians are reported.
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { monitorEventLoopDelay } from 'node:perf_hooks';
import { fileURLToPath } from 'node:url';
import { Bench } from 'tinybench';

const require = createRequire(import.meta.url);
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const ours = require('../index.js');
const args = new Set(process.argv.slice(2));
const quick = args.has('--quick');
const processors =
  typeof os.availableParallelism === 'function' ? os.availableParallelism() : os.cpus().length;

const DST = 'BLS_SIG_BLS12381G2_XMD:SHA-256_SSWU_RO_POP_';
const N = 128;
const BATCH_SIZES = [16, 128, 1024];
const MAX = Math.max(...BATCH_SIZES);

// --- inputs ------------------------------------------------------------------------------------
// Signers, each with its own 32-byte message (the wasm peer only takes 32-byte messages): MAX
// for every run, more only for the runs that need them (growSigners).
const sks = [];
const msgs = [];
const pks = [];
const sigs = [];
const pkBytes = [];
const sigBytes = [];
const sets = [];
function growSigners(count) {
  for (let i = sks.length; i < count; i++) {
    const sk = ours.SecretKey.fromKeygen(
      new Uint8Array(32).fill(0x5a),
      Uint8Array.of(i >> 8, i & 255),
    );
    const msg = new Uint8Array(32);
    new DataView(msg.buffer).setUint32(0, i);
    msg.fill(0xa5, 4);
    const pk = sk.toPublicKey();
    const sig = sk.sign(msg);
    sks.push(sk);
    msgs.push(msg);
    pks.push(pk);
    sigs.push(sig);
    pkBytes.push(pk.toBytes());
    sigBytes.push(sig.toBytes());
    sets.push({ msg, pk, sig });
  }
}
growSigners(MAX);
const R = 0x73eda753299d7d483339d80809a1d80553bda402fffe5bfeffffffff00000001n;
const sumKey = (keys) =>
  ours.SecretKey.fromHex(
    keys
      .reduce((a, k) => (a + BigInt(k.toHex())) % R, 0n)
      .toString(16)
      .padStart(64, '0'),
  );
// Same-message aggregate over N keys (fastAggregateVerify), distinct-message aggregate (aggregateVerify).
const fastSig = sumKey(sks.slice(0, N)).sign(msgs[0]);
const aggregateSig = ours.aggregateSignatures(sigs.slice(0, N));
const blindSets = sks.slice(0, N).map((sk, i) => ({ pk: pks[i], sig: sk.sign(msgs[0]).toBytes() }));
// N sets over SHARED_MESSAGES distinct messages, as the attestations of a few committees are.
const SHARED_MESSAGES = 8;
const SHARED = `verifyMultipleAggregateSignatures ${N} (${SHARED_MESSAGES} messages)`;
const sharedSigs = sks.slice(0, N).map((sk, i) => sk.sign(msgs[i % SHARED_MESSAGES]));
const sharedSets = sharedSigs.map((sig, i) => ({
  msg: msgs[i % SHARED_MESSAGES],
  pk: pks[i],
  sig,
}));

// --- timing ------------------------------------------------------------------------------------
async function median(fn, { slow = false } = {}) {
  const time = quick ? 150 : slow ? 1500 : 800;
  const bench = new Bench({
    time,
    warmupTime: quick ? 30 : 200,
    warmupIterations: slow ? 1 : 5,
    iterations: slow ? 3 : 10,
  });
  bench.add('op', fn);
  await bench.run();
  const task = bench.tasks[0];
  if (task.result.error) throw task.result.error;
  return task.result.latency.p50;
}

// --- the limit ---------------------------------------------------------------------------------
function buildLimit() {
  const dir = path.join(root, 'build-bench');
  const exe = path.join(dir, 'blst-limit');
  const blst = process.env.BLST_SRC || path.join(root, 'deps', 'blst');
  execFileSync('cmake', ['-S', root, '--preset', 'bench', `-DBLST_SRC_DIR=${blst}`], {
    stdio: 'ignore',
  });
  execFileSync('cmake', ['--build', dir, '--target', 'blst-limit'], { stdio: 'ignore' });
  return exe;
}

// `count` records; record i is signer i over message messageOf(i).
function writeLimitInput(
  name = 'distinct',
  count = MAX,
  messageOf = (i) => i,
  sigOf = (i) => sigBytes[i],
) {
  const file = path.join(os.tmpdir(), `korvane-sig-bench-${process.pid}-${name}.bin`);
  const record = 32 + 32 + 48 + 96;
  const buf = Buffer.alloc(4 + count * record);
  buf.writeUInt32LE(count, 0);
  for (let i = 0; i < count; i++) {
    const at = 4 + i * record;
    buf.set(sks[i].toBytes(), at);
    buf.set(msgs[messageOf(i)], at + 32);
    buf.set(pkBytes[i], at + 64);
    buf.set(sigOf(i), at + 112);
  }
  fs.writeFileSync(file, buf);
  return file;
}
const writeSharedLimitInput = () =>
  writeLimitInput(
    'shared',
    N,
    (i) => i % SHARED_MESSAGES,
    (i) => sharedSigs[i].toBytes(),
  );

// The limit for every size; for batch verification also each method's figure ("... per set",
// "... summed"), the limit being the faster. `extra`: --batch-only, --label.
function runLimit(exe, input, threads, sizes = BATCH_SIZES, extra = [], runner = []) {
  const [cmd, ...pre] = runner.length ? runner : [exe];
  const out = execFileSync(
    cmd,
    [
      ...pre,
      ...(runner.length ? [exe] : []),
      input,
      String(threads),
      ...extra,
      ...sizes.map(String),
    ],
    { encoding: 'utf8' },
  );
  const results = {};
  for (const line of out.trim().split('\n')) {
    const { op, median_ms } = JSON.parse(line);
    results[op] = median_ms;
  }
  return results;
}

// --- peers -------------------------------------------------------------------------------------
async function loadPeers() {
  const { bls12_381 } = await import('@noble/curves/bls12-381.js');
  const { pippenger } = await import('@noble/curves/abstract/curve.js');
  const wasm = require('bls-eth-wasm');
  await wasm.init(wasm.BLS12_381);
  return { noble: bls12_381.longSignatures, G1: bls12_381.G1, G2: bls12_381.G2, pippenger, wasm };
}

// Each peer must do the same work as ours: a signature made by one verifies in the other.
function checkInterop({ noble, wasm }) {
  const sk = sks[0].toBytes();
  const nobleSig = noble.Signature.toBytes(noble.sign(noble.hash(msgs[0], DST), sk));
  if (!ours.verify(msgs[0], pks[0], ours.Signature.fromBytes(nobleSig, true)))
    throw new Error('noble signature fails in ours');
  if (!noble.verify(sigBytes[0], noble.hash(msgs[0], DST), pkBytes[0]))
    throw new Error('our signature fails in noble');
  const wsk = new wasm.SecretKey();
  wsk.deserialize(sk);
  const wasmSig = wsk.sign(msgs[0]).serialize();
  if (!ours.verify(msgs[0], pks[0], ours.Signature.fromBytes(wasmSig, true)))
    throw new Error('wasm signature fails in ours');
  const wpk = new wasm.PublicKey();
  wpk.deserialize(pkBytes[0]);
  const wsig = new wasm.Signature();
  wsig.deserialize(sigBytes[0]);
  if (!wpk.verify(wsig, msgs[0])) throw new Error('our signature fails in wasm');
}

function peerOperations({ noble, G1, G2, pippenger, wasm }) {
  const nPoints = pkBytes.map((b) => G1.Point.fromBytes(b));
  const nSigs = sigBytes.map((b) => G2.Point.fromBytes(b));
  const nHashes = msgs.slice(0, MAX).map((m) => noble.hash(m, DST));
  const wPks = pkBytes.map((b) => {
    const p = new wasm.PublicKey();
    p.deserialize(b);
    return p;
  });
  const wSigs = sigBytes.map((b) => {
    const s = new wasm.Signature();
    s.deserialize(b);
    return s;
  });
  const wSk = new wasm.SecretKey();
  wSk.deserialize(sks[0].toBytes());
  const nSk = sks[0].toBytes();
  const nFast = G2.Point.fromBytes(fastSig.toBytes());
  const nAggregate = G2.Point.fromBytes(aggregateSig.toBytes());
  const wFast = new wasm.Signature();
  wFast.deserialize(fastSig.toBytes());
  const wAggregate = new wasm.Signature();
  wAggregate.deserialize(aggregateSig.toBytes());
  const nShared = sharedSigs.map((sig) => G2.Point.fromBytes(sig.toBytes()));
  const wShared = sharedSigs.map((sig) => {
    const w = new wasm.Signature();
    w.deserialize(sig.toBytes());
    return w;
  });
  const concat = (list) => {
    const out = new Uint8Array(32 * list.length);
    list.forEach((m, i) => out.set(m, 32 * i));
    return out;
  };
  const msgsN = concat(msgs.slice(0, N));
  const sumWasm = (list) => {
    const acc = new wasm.PublicKey();
    acc.deserialize(list[0].serialize());
    for (let i = 1; i < list.length; i++) acc.add(list[i]);
    return acc;
  };
  const sumWasmSig = (list) => {
    const acc = new wasm.Signature();
    acc.aggregate(list);
    return acc;
  };
  const nobleBatch = (n) =>
    noble.verifyBatch(
      noble.aggregateSignatures(nSigs.slice(0, n)),
      nHashes.slice(0, n).map((message, i) => ({ message, publicKey: nPoints[i] })),
    );
  const wasmDecodeKey = () => {
    wasm.verifyPublicKeyOrder(true);
    const p = new wasm.PublicKey();
    p.deserialize(pkBytes[0]);
    return p;
  };
  const wasmDecodeSig = () => {
    wasm.verifySignatureOrder(true);
    const s = new wasm.Signature();
    s.deserialize(sigBytes[0]);
    return s;
  };
  const nobleBlind = () => {
    const scalars = Array.from(
      { length: N },
      () =>
        BigInt('0x' + Buffer.from(crypto.getRandomValues(new Uint8Array(8))).toString('hex')) | 1n,
    );
    const decoded = blindSets.map((s) => G2.Point.fromBytes(s.sig));
    for (const d of decoded) d.assertValidity();
    return [
      pippenger(G1.Point, nPoints.slice(0, N), scalars),
      pippenger(G2.Point, decoded, scalars),
    ];
  };
  return {
    sign: { noble: () => noble.sign(noble.hash(msgs[0], DST), nSk), wasm: () => wSk.sign(msgs[0]) },
    verify: {
      noble: () => noble.verify(nSigs[0], noble.hash(msgs[0], DST), nPoints[0]),
      wasm: () => wPks[0].verify(wSigs[0], msgs[0]),
    },
    [`fastAggregateVerify ${N}`]: {
      noble: () =>
        noble.verify(
          nFast,
          noble.hash(msgs[0], DST),
          noble.aggregatePublicKeys(nPoints.slice(0, N)),
        ),
      wasm: () => wFast.fastAggregateVerify(wPks.slice(0, N), msgs[0]),
    },
    [`aggregateVerify ${N}`]: {
      noble: () =>
        noble.verifyBatch(
          nAggregate,
          msgs.slice(0, N).map((m, i) => ({ message: noble.hash(m, DST), publicKey: nPoints[i] })),
        ),
      wasm: () => wAggregate.aggregateVerifyNoCheck(wPks.slice(0, N), msgsN),
    },
    ...Object.fromEntries(
      BATCH_SIZES.map((n) => [
        `verifyMultipleAggregateSignatures ${n}`,
        {
          noble: () => nobleBatch(n),
          wasm: () => wasm.multiVerify(wPks.slice(0, n), wSigs.slice(0, n), msgs.slice(0, n)),
        },
      ]),
    ),
    [SHARED]: {
      noble: () =>
        noble.verifyBatch(
          noble.aggregateSignatures(nShared),
          nHashes
            .slice(0, N)
            .map((_, i) => ({ message: nHashes[i % SHARED_MESSAGES], publicKey: nPoints[i] })),
        ),
      wasm: () =>
        wasm.multiVerify(
          wPks.slice(0, N),
          wShared,
          sharedSets.map((s) => s.msg),
        ),
    },
    [`aggregatePublicKeys ${N}`]: {
      noble: () => noble.aggregatePublicKeys(nPoints.slice(0, N)),
      wasm: () => sumWasm(wPks.slice(0, N)),
    },
    [`aggregateSignatures ${N}`]: {
      noble: () => noble.aggregateSignatures(nSigs.slice(0, N)),
      wasm: () => sumWasmSig(wSigs.slice(0, N)),
    },
    [`aggregateSerializedPublicKeys ${N}`]: {
      noble: () => noble.aggregatePublicKeys(pkBytes.slice(0, N)),
      wasm: () => {
        wasm.verifyPublicKeyOrder(false);
        const acc = new wasm.PublicKey();
        acc.deserialize(pkBytes[0]);
        for (let i = 1; i < N; i++) {
          const p = new wasm.PublicKey();
          p.deserialize(pkBytes[i]);
          acc.add(p);
        }
        return acc;
      },
    },
    [`aggregateSerializedSignatures ${N}`]: {
      noble: () => noble.aggregateSignatures(sigBytes.slice(0, N)),
      wasm: () => {
        wasm.verifySignatureOrder(false);
        const list = sigBytes.slice(0, N).map((b) => {
          const s = new wasm.Signature();
          s.deserialize(b);
          return s;
        });
        return sumWasmSig(list);
      },
    },
    'PublicKey.fromBytes validated': {
      noble: () => {
        const p = G1.Point.fromBytes(pkBytes[0]);
        p.assertValidity();
        return p;
      },
      wasm: wasmDecodeKey,
    },
    'Signature.fromBytes validated': {
      noble: () => {
        const s = G2.Point.fromBytes(sigBytes[0]);
        s.assertValidity();
        return s;
      },
      wasm: wasmDecodeSig,
    },
    [`aggregateWithRandomness ${N}`]: { noble: nobleBlind },
  };
}

// --- ours --------------------------------------------------------------------------------------
const oursOperations = {
  sign: () => sks[0].sign(msgs[0]),
  verify: () => ours.verify(msgs[0], pks[0], sigs[0]),
  [`fastAggregateVerify ${N}`]: () => ours.fastAggregateVerify(msgs[0], pks.slice(0, N), fastSig),
  [`aggregateVerify ${N}`]: () =>
    ours.aggregateVerify(msgs.slice(0, N), pks.slice(0, N), aggregateSig),
  ...Object.fromEntries(
    BATCH_SIZES.map((n) => [
      `verifyMultipleAggregateSignatures ${n}`,
      () => ours.verifyMultipleAggregateSignatures(sets.slice(0, n)),
    ]),
  ),
  [SHARED]: () => ours.verifyMultipleAggregateSignatures(sharedSets),
  [`aggregatePublicKeys ${N}`]: () => ours.aggregatePublicKeys(pks.slice(0, N)),
  [`aggregateSignatures ${N}`]: () => ours.aggregateSignatures(sigs.slice(0, N)),
  [`aggregateSerializedPublicKeys ${N}`]: () =>
    ours.aggregateSerializedPublicKeys(pkBytes.slice(0, N)),
  [`aggregateSerializedSignatures ${N}`]: () =>
    ours.aggregateSerializedSignatures(sigBytes.slice(0, N)),
  'PublicKey.fromBytes validated': () => ours.PublicKey.fromBytes(pkBytes[0], true),
  'Signature.fromBytes validated': () => ours.Signature.fromBytes(sigBytes[0], true),
  [`aggregateWithRandomness ${N}`]: () => ours.aggregateWithRandomness(blindSets),
  [`asyncAggregateWithRandomness ${N}`]: () => ours.asyncAggregateWithRandomness(blindSets),
};

function checkOurs() {
  const expectTrue = [
    'verify',
    `fastAggregateVerify ${N}`,
    `aggregateVerify ${N}`,
    ...BATCH_SIZES.map((n) => `verifyMultipleAggregateSignatures ${n}`),
    SHARED,
  ];
  for (const name of expectTrue)
    if (oursOperations[name]() !== true) throw new Error(`${name} did not verify`);
  const blinded = ours.aggregateWithRandomness(blindSets);
  if (!ours.verify(msgs[0], blinded.pk, blinded.sig))
    throw new Error('blinded sum does not verify');
}

// --- event loop while asynchronous aggregations run -----------------------------------------------
async function eventLoopDelay(inFlight = 64) {
  const histogram = monitorEventLoopDelay({ resolution: 1 });
  histogram.enable();
  await new Promise((resolve) => setTimeout(resolve, 20));
  const pending = [];
  for (let i = 0; i < inFlight; i++) {
    pending.push(ours.asyncAggregateWithRandomness(blindSets));
    await new Promise((resolve) => setImmediate(resolve)); // calls arrive one per turn of the loop
  }
  await Promise.all(pending);
  histogram.disable();
  return {
    p50: histogram.percentile(50) / 1e6,
    p99: histogram.percentile(99) / 1e6,
    max: histogram.max / 1e6,
  };
}

// --- large batches --------------------------------------------------------------------------
// Ours and the limit (both methods) on 1 024 to 16 384 sets of distinct messages: for each size,
// the limit and ours one after the other, in turn first, several rounds; medians, and the cost per
// set. Ours is timed as the limit times itself: a warm-up, then at least 10 runs and 1 s.
const LARGE_SIZES = [1024, 4096, 16384];

function timeLikeLimit(fn) {
  for (let i = 0; i < 3; i++) fn();
  const times = [];
  const start = performance.now();
  while (times.length < 10 || performance.now() - start < 1000) {
    const t0 = performance.now();
    fn();
    times.push(performance.now() - t0);
  }
  return med(times);
}

async function largeBatches(rounds, limitExe) {
  growSigners(Math.max(...LARGE_SIZES));
  const input = writeLimitInput('large', sks.length);
  const samples = Object.fromEntries(
    LARGE_SIZES.map((n) => [n, { ours: [], 'per set': [], summed: [] }]),
  );
  try {
    for (let r = 0; r < rounds; r++) {
      for (const n of LARGE_SIZES) {
        const batch = sets.slice(0, n);
        if (ours.verifyMultipleAggregateSignatures(batch) !== true)
          throw new Error(`${n} sets did not verify`);
        const mine = () =>
          samples[n].ours.push(timeLikeLimit(() => ours.verifyMultipleAggregateSignatures(batch)));
        if (r % 2 === 1) mine();
        const lp = runLimit(limitExe, input, processors, [n], ['--batch-only']);
        for (const method of ['per set', 'summed'])
          samples[n][method].push(lp[`verifyMultipleAggregateSignatures ${n} ${method}`]);
        if (r % 2 === 0) mine();
      }
    }
  } finally {
    fs.rmSync(input, { force: true });
  }
  return LARGE_SIZES.map((n) => {
    const perSet = med(samples[n]['per set']);
    const summed = med(samples[n].summed);
    const best = Math.min(perSet, summed);
    const oursMs = med(samples[n].ours);
    return {
      sets: n,
      oursMs,
      limitPerSetMs: perSet,
      limitSummedMs: summed,
      oursOverLimit: oursMs / best,
      oursUsPerSet: (oursMs * 1e3) / n,
      limitUsPerSet: (best * 1e3) / n,
      rounds,
    };
  });
}

function printLarge(large) {
  console.log(`large batches (${processors} thr, ${large[0].rounds} alternated rounds):`);
  console.table(
    large.map((r) => ({
      sets: r.sets,
      'ours ms': fmt(r.oursMs),
      'limit per set ms': fmt(r.limitPerSetMs),
      'limit summed ms': fmt(r.limitSummedMs),
      'ours/limit': r.oursOverLimit.toFixed(2),
      'ours us/set': r.oursUsPerSet.toFixed(1),
      'limit us/set': r.limitUsPerSet.toFixed(1),
    })),
  );
}

// --- processor scaling --------------------------------------------------------------------------
// Ours in a child process and the limit, each under `taskset` with 1, 2 and 4 processors (as many
// as the machine has), alternately, several rounds; medians.
const SCALING_OPS = [`verifyMultipleAggregateSignatures ${N}`, `aggregateVerify ${N}`];
const SCALING_PROCESSORS = [1, 2, 4].filter((k) => k <= processors);

async function measureScalingHere() {
  const out = {};
  for (const name of SCALING_OPS) out[name] = await median(oursOperations[name]);
  return out;
}

const cpuList = (k) => (k === 1 ? '0' : `0-${k - 1}`);

function measureScalingOn(k) {
  const run = spawnSync(
    'taskset',
    [
      '-c',
      cpuList(k),
      process.execPath,
      fileURLToPath(import.meta.url),
      '--scaling-child',
      ...(quick ? ['--quick'] : []),
    ],
    { encoding: 'utf8' },
  );
  if (run.status !== 0) return null;
  return JSON.parse(run.stdout.trim().split('\n').pop());
}

const fmt = (v, d = 3) => (v == null ? '' : v >= 100 ? v.toFixed(1) : v.toFixed(d));
const ratio = (a, b) => (a == null || b == null ? '' : (a / b).toFixed(2));
const med = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

async function scaling(rounds, limitExe, limitInput) {
  const samples = Object.fromEntries(SCALING_PROCESSORS.map((k) => [k, { ours: {}, limit: {} }]));
  for (let r = 0; r < rounds; r++) {
    for (const k of SCALING_PROCESSORS) {
      const here = measureScalingOn(k);
      if (!here) return null;
      const limit = runLimit(
        limitExe,
        limitInput,
        k,
        [N],
        ['--pairings-only'],
        ['taskset', '-c', cpuList(k)],
      );
      for (const op of SCALING_OPS) {
        (samples[k].ours[op] ??= []).push(here[op]);
        (samples[k].limit[op] ??= []).push(limit[op]);
      }
    }
  }
  const out = {};
  for (const op of SCALING_OPS) {
    out[op] = {};
    for (const k of SCALING_PROCESSORS) {
      const ours = med(samples[k].ours[op]),
        limit = med(samples[k].limit[op]);
      out[op][k] = { oursMs: ours, limitMs: limit, oursOverLimit: ours / limit, rounds };
    }
    for (const k of SCALING_PROCESSORS)
      out[op][k].speedupOverOne = out[op][1].oursMs / out[op][k].oursMs;
  }
  return out;
}

function printScaling(scale) {
  for (const [op, byK] of Object.entries(scale)) {
    for (const [k, r] of Object.entries(byK)) {
      console.log(
        `${op}, taskset ${k} processor(s): ours ${r.oursMs.toFixed(2)} ms, limit ${r.limitMs.toFixed(2)} ms, ours/limit ${r.oursOverLimit.toFixed(2)}, ${r.speedupOverOne.toFixed(2)} x one processor`,
      );
    }
  }
}

// --- verify's latency while other threads run large batches ---------------------------------------
// A worker thread verifies batches of LOAD_BATCH sets in a loop, on the shared pool; meanwhile this
// thread times single `verify` calls. The same number of calls is timed on an idle pool first.
const LOAD_BATCH = 4000;
const LATENCY_CALLS = 2000;

// The checks of one pair, each timed call by call: verify, and aggregateVerify and
// fastAggregateVerify of one key, and their asynchronous variants (each call awaited).
const SINGLE_PAIR_OPS = {
  verify: (i) => ours.verify(msgs[i], pks[i], sigs[i]),
  'aggregateVerify, 1 key': (i) => ours.aggregateVerify([msgs[i]], [pks[i]], sigs[i]),
  'fastAggregateVerify, 1 key': (i) => ours.fastAggregateVerify(msgs[i], [pks[i]], sigs[i]),
  asyncVerify: (i) => ours.asyncVerify(msgs[i], pks[i], sigs[i]),
  'asyncAggregateVerify, 1 key': (i) => ours.asyncAggregateVerify([msgs[i]], [pks[i]], sigs[i]),
  'asyncFastAggregateVerify, 1 key': (i) =>
    ours.asyncFastAggregateVerify(msgs[i], [pks[i]], sigs[i]),
};

async function timeCalls(op, count) {
  const call = SINGLE_PAIR_OPS[op];
  const times = new Float64Array(count);
  for (let i = 0; i < count; i++) {
    const t0 = performance.now();
    let ok = call(i % MAX);
    if (typeof ok !== 'boolean') ok = await ok;
    times[i] = performance.now() - t0;
    if (ok !== true) throw new Error(`${op} failed`);
  }
  const sorted = [...times].sort((a, b) => a - b);
  return {
    medianMs: sorted[count >> 1],
    p99Ms: sorted[Math.floor(count * 0.99)],
    maxMs: sorted[count - 1],
  };
}

// The full run measures the latency in a process of its own, as `--latency` does: what is timed is
// the library's scheduling, not the garbage and the threads that this process's earlier
// measurements leave behind (V8's collector runs beside them).
function latencyInChild() {
  const run = spawnSync(
    process.execPath,
    [fileURLToPath(import.meta.url), '--latency', ...(quick ? ['--quick'] : [])],
    {
      encoding: 'utf8',
    },
  );
  if (run.status !== 0) throw new Error(`the latency run failed: ${run.stderr}`);
  return JSON.parse(run.stdout.trim().split('\n').pop()).verifyLatency;
}

async function verifyLatency(workers = 1) {
  const { Worker } = await import('node:worker_threads');
  const calls = quick ? 300 : LATENCY_CALLS;
  const idle = {};
  for (const op of Object.keys(SINGLE_PAIR_OPS)) {
    await timeCalls(op, 50); // warm-up
    idle[op] = await timeCalls(op, calls);
  }
  const stop = new Int32Array(new SharedArrayBuffer(4));
  const source = `
    const { workerData: d, parentPort } = require('node:worker_threads');
    const bls = require(d.index);
    const pks = d.pks.map((b) => bls.PublicKey.fromBytes(b)), sigs = d.sigs.map((b) => bls.Signature.fromBytes(b));
    const sets = Array.from({ length: d.batch }, (_, i) => ({ msg: d.msgs[i % d.msgs.length], pk: pks[i % pks.length], sig: sigs[i % sigs.length] }));
    const flag = new Int32Array(d.stop);
    let batches = 0;
    parentPort.postMessage('started');
    while (Atomics.load(flag, 0) === 0) {
      if (!bls.verifyMultipleAggregateSignatures(sets)) throw new Error('load batch failed');
      batches++;
    }
    parentPort.postMessage(batches);`;
  const started = [];
  const threads = Array.from({ length: workers }, () => {
    const w = new Worker(source, {
      eval: true,
      workerData: {
        index: path.join(root, 'index.js'),
        pks: pkBytes,
        sigs: sigBytes,
        msgs,
        batch: LOAD_BATCH,
        stop: stop.buffer,
      },
    });
    started.push(new Promise((resolve) => w.once('message', resolve)));
    return w;
  });
  await Promise.all(started);
  await pause(200); // the loops are under way
  const loaded = {};
  for (const op of Object.keys(SINGLE_PAIR_OPS)) loaded[op] = await timeCalls(op, calls);
  Atomics.store(stop, 0, 1);
  const batches = await Promise.all(
    threads.map((w) => new Promise((resolve) => w.once('message', resolve))),
  );
  await Promise.all(threads.map((w) => w.terminate()));
  return {
    calls,
    workers,
    loadBatch: LOAD_BATCH,
    loadBatchesRun: batches,
    idle: idle.verify,
    loaded: loaded.verify,
    p99OverIdleMedian: loaded.verify.p99Ms / idle.verify.medianMs,
    operations: Object.fromEntries(
      Object.keys(SINGLE_PAIR_OPS).map((op) => [
        op,
        {
          idle: idle[op],
          loaded: loaded[op],
          p99OverIdleMedian: loaded[op].p99Ms / idle[op].medianMs,
        },
      ]),
    ),
  };
}

function printLatency(l) {
  const f = (x) =>
    `median ${x.medianMs.toFixed(3)} ms, p99 ${x.p99Ms.toFixed(3)} ms, max ${x.maxMs.toFixed(2)} ms`;
  console.log(`verify, ${l.calls} calls: idle pool ${f(l.idle)}`);
  console.log(
    `verify while ${l.workers} other thread(s) verify batches of ${l.loadBatch}: ${f(l.loaded)}; p99 / idle median ${l.p99OverIdleMedian.toFixed(2)} (target <= 2)`,
  );
  if (!l.operations) return;
  console.table(
    Object.entries(l.operations).map(([op, x]) => ({
      operation: op,
      'idle median': x.idle.medianMs.toFixed(3),
      'idle p99': x.idle.p99Ms.toFixed(3),
      'loaded median': x.loaded.medianMs.toFixed(3),
      'loaded p99': x.loaded.p99Ms.toFixed(3),
      'loaded max': x.loaded.maxMs.toFixed(2),
      'p99 / idle median': x.p99OverIdleMedian.toFixed(2),
    })),
  );
}

// --- verification off the JavaScript thread -----------------------------------------------------
// 30 000 sets in batches of 128, drawn in turn from the MAX distinct sets above (each batch holds
// distinct sets; the work per set does not depend on which set it is). Every batch must verify.
const STREAM_SETS = 30000;
const STREAM_BATCH = 128;
const STREAM_IN_FLIGHT = 8;
const streamBatches = [];
for (let first = 0; first < STREAM_SETS; first += STREAM_BATCH) {
  const count = Math.min(STREAM_BATCH, STREAM_SETS - first);
  streamBatches.push(Array.from({ length: count }, (_, j) => sets[(first + j) % MAX]));
}

// The event loop's delay as Node's own monitor records it: a libuv timer with a 1 ms period, each
// sample the time since the previous tick (so an idle loop reads about 1 ms, and a loop held for
// t ms reads about t).
function loopMonitor() {
  const histogram = monitorEventLoopDelay({ resolution: 1 });
  histogram.enable();
  return () => {
    histogram.disable();
    return {
      p50: histogram.percentile(50) / 1e6,
      p99: histogram.percentile(99) / 1e6,
      max: histogram.max / 1e6,
      samples: histogram.count,
    };
  };
}

const turn = () => new Promise((resolve) => setImmediate(resolve));
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function idleLoop(ms) {
  const stop = loopMonitor();
  await pause(ms);
  return stop();
}

// Up to STREAM_IN_FLIGHT batches in flight; a new one starts as soon as one settles. Also times
// the JavaScript thread's share of each call (argument reading and copying) and each batch's
// time from call to settlement.
async function streamAsync() {
  await pause(20);
  const stop = loopMonitor();
  const callMs = [],
    latencyMs = [];
  const start = performance.now();
  let next = 0;
  const lane = async () => {
    while (next < streamBatches.length) {
      const batch = streamBatches[next++];
      const t0 = performance.now();
      const promise = ours.asyncVerifyMultipleAggregateSignatures(batch);
      callMs.push(performance.now() - t0);
      if ((await promise) !== true) throw new Error('an asynchronous batch did not verify');
      latencyMs.push(performance.now() - t0);
    }
  };
  await Promise.all(Array.from({ length: STREAM_IN_FLIGHT }, lane));
  const elapsed = performance.now() - start;
  return {
    ...stop(),
    setsPerSecond: (STREAM_SETS / elapsed) * 1e3,
    elapsedMs: elapsed,
    callMs: med(callMs),
    latencyMs: med(latencyMs),
  };
}

// The same batches through the synchronous function, one after another, yielding a turn of the
// loop between batches so that the timer can run.
async function streamSync() {
  await pause(20);
  const stop = loopMonitor();
  const start = performance.now();
  for (const batch of streamBatches) {
    if (ours.verifyMultipleAggregateSignatures(batch) !== true)
      throw new Error('a batch did not verify');
    await turn();
  }
  const elapsed = performance.now() - start;
  return { ...stop(), setsPerSecond: (STREAM_SETS / elapsed) * 1e3, elapsedMs: elapsed };
}

// Asynchronous and synchronous alternately, several rounds; medians of each figure.
async function asyncStream(rounds) {
  await streamAsync(); // warm-up
  await streamSync();
  const runs = { async: [], sync: [] };
  for (let r = 0; r < rounds; r++) {
    const order = r % 2 ? ['sync', 'async'] : ['async', 'sync'];
    for (const kind of order)
      runs[kind].push(kind === 'async' ? await streamAsync() : await streamSync());
  }
  const summarise = (list) => ({
    ...Object.fromEntries(Object.keys(list[0]).map((k) => [k, med(list.map((x) => x[k]))])),
    p99ByRound: list.map((x) => x.p99),
    maxByRound: list.map((x) => x.max),
    setsPerSecondByRound: list.map((x) => x.setsPerSecond),
  });
  const a = summarise(runs.async),
    s = summarise(runs.sync);
  return {
    sets: STREAM_SETS,
    batch: STREAM_BATCH,
    inFlight: STREAM_IN_FLIGHT,
    rounds,
    measure:
      'perf_hooks.monitorEventLoopDelay, 1 ms resolution: time between successive ticks of a 1 ms timer',
    idle: await idleLoop(1000),
    async: a,
    sync: s,
    asyncOverSyncThroughput: a.setsPerSecond / s.setsPerSecond,
  };
}

// --- finding the bad sets ---------------------------------------------------------------------
const FINDER_BAD_COUNTS = [0, 1, 4, 32];
const FINDER_SEED = 0x13;

// A small seeded generator (mulberry32), so that the bad positions are the same in every run.
function seeded(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = Math.imul(a ^ (a >>> 15), 1 | a);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 2 ** 32;
  };
}

// Positions drawn without repetition; the first k of them are the bad sets for k.
function badPositions(n, k, seed) {
  const rand = seeded(seed);
  const order = Array.from({ length: n }, (_, i) => i);
  for (let i = n - 1; i > 0; i--) {
    const j = Math.floor(rand() * (i + 1));
    [order[i], order[j]] = [order[j], order[i]];
  }
  return order.slice(0, k).sort((a, b) => a - b);
}

// The checks the halving rule makes for these bad positions with both subgroup checks on (it is
// deterministic but for the 2^-64 chance of a bad part passing): the number of batch checks and
// the sets they cover. A failed part is halved and its lower half checked; when that half passes,
// the upper half is known to hold the bad sets and is halved again without a check of its own.
function splitChecks(n, bad) {
  let checks = 0,
    setsChecked = 0;
  const hasBad = (begin, end) => bad.some((p) => p >= begin && p < end);
  const visit = (begin, end, knownBad) => {
    if (!knownBad) {
      checks++;
      setsChecked += end - begin;
    }
    if (!hasBad(begin, end) || end - begin === 1) return;
    const middle = begin + Math.floor((end - begin) / 2);
    visit(begin, middle, false);
    visit(middle, end, !hasBad(begin, middle));
  };
  visit(0, n, false);
  return { checks, setsChecked };
}

async function samples(fn, count) {
  fn(); // warm-up
  const times = [];
  for (let i = 0; i < count; i++) {
    const t0 = performance.now();
    fn();
    times.push(performance.now() - t0);
    await turn();
  }
  return times;
}

async function badSetFinder(rounds) {
  const out = {
    sets: MAX,
    seed: FINDER_SEED,
    bad: 'a signature by the same key over another message',
    checks: 'keyCheck and sigCheck on',
    rounds,
    byBadCount: {},
  };
  const all = badPositions(MAX, Math.max(...FINDER_BAD_COUNTS), FINDER_SEED);
  for (const k of FINDER_BAD_COUNTS) {
    const bad = all.slice(0, k).sort((a, b) => a - b);
    const list = sets.map((set, i) =>
      bad.includes(i) ? { ...set, sig: sks[i].sign(msgs[(i + 1) % MAX]) } : set,
    );
    const expected = list.map((_, i) => !bad.includes(i));
    // With both subgroup checks, as for untrusted input (and the finder's cheaper halving rule).
    const finder = () => ours.verifyMultipleAggregateSignaturesEach(list, true, true);
    const alone = () => list.map((s) => ours.verify(s.msg, s.pk, s.sig, true, true));
    for (const [name, fn] of [
      ['finder', finder],
      ['alone', alone],
    ]) {
      const got = fn();
      if (got.length !== MAX || got.some((v, i) => v !== expected[i]))
        throw new Error(`${name} with ${k} bad sets gave wrong answers`);
    }
    const finderMs = [],
      aloneMs = [];
    for (let r = 0; r < rounds; r++) {
      finderMs.push(...(await samples(finder, quick ? 1 : 3)));
      aloneMs.push(...(await samples(alone, quick ? 1 : 2)));
    }
    const f = med(finderMs),
      a = med(aloneMs);
    out.byBadCount[k] = {
      positions: bad,
      ...splitChecks(MAX, bad),
      finderMs: f,
      eachAloneMs: a,
      aloneOverFinder: a / f,
    };
  }
  return out;
}

async function asyncMeasurements() {
  const rounds = quick ? 1 : 5;
  return { stream: await asyncStream(rounds), finder: await badSetFinder(quick ? 1 : 3) };
}

function printAsync({ stream, finder }) {
  const f2 = (v) => v.toFixed(2);
  const loop = (x) => `p50 ${f2(x.p50)} ms, p99 ${f2(x.p99)} ms, max ${f2(x.max)} ms`;
  console.log(
    `event loop (${stream.measure}), ${stream.sets} sets in batches of ${stream.batch}, median of ${stream.rounds} rounds:`,
  );
  console.log(`  idle loop:                                      ${loop(stream.idle)}`);
  console.log(
    `  asyncVerifyMultipleAggregateSignatures, ${stream.inFlight} in flight: ${loop(stream.async)} (p99 by round ${stream.async.p99ByRound.map(f2).join(' ')}; target p99 < 5 ms)`,
  );
  console.log(`  verifyMultipleAggregateSignatures, in turn:     ${loop(stream.sync)}`);
  console.log(
    `throughput: async ${Math.round(stream.async.setsPerSecond)} sets/s, sync ${Math.round(stream.sync.setsPerSecond)} sets/s: async/sync ${stream.asyncOverSyncThroughput.toFixed(3)} (target >= 0.9)`,
  );
  console.log(
    `  async call on the JavaScript thread ${(stream.async.callMs * 1e3).toFixed(0)} us, call to settlement ${f2(stream.async.latencyMs)} ms (medians)`,
  );
  console.log(`bad-set finder, ${finder.sets} sets, median of ${finder.rounds} rounds:`);
  console.table(
    Object.entries(finder.byBadCount).map(([k, r]) => ({
      'bad sets': Number(k),
      'batch checks': r.checks,
      'sets checked': r.setsChecked,
      'verifyMultipleAggregateSignaturesEach ms': r.finderMs.toFixed(1),
      [`${finder.sets} x verify ms`]: r.eachAloneMs.toFixed(1),
      'alone / finder': r.aloneOverFinder.toFixed(2),
    })),
  );
}

// --- sections run as scripts of their own ----------------------------------------------------
// A script run in a process of its own with --json: its table is passed on, and its figures (the
// JSON of its last line) returned; a script that fails is said and left out (null).
function runSection(script) {
  const run = spawnSync(
    process.execPath,
    [path.join(root, 'bench', script), '--json', ...(quick ? ['--quick'] : [])],
    { encoding: 'utf8' },
  );
  const lines = run.stdout.trim().split('\n');
  if (run.status !== 0) {
    console.log(
      `bench/${script} failed, left out: ${run.stderr.trim().split('\n').slice(-5).join(' ')}`,
    );
    return null;
  }
  console.log(lines.slice(0, -1).join('\n'));
  return JSON.parse(lines.at(-1));
}

// The WebAssembly build: bench/wasm.mjs (Node.js) and bench/wasm-browser.mjs (headless Chromium).
function wasmComparison() {
  if (!fs.existsSync(path.join(root, 'wasm', 'korvane_sig.wasm'))) {
    console.log(
      'WebAssembly build: skipped, wasm/ is not built (bash scripts/release/build-wasm.sh)',
    );
    return null;
  }
  return { node: runSection('wasm.mjs'), chromium: runSection('wasm-browser.mjs') };
}

// Threshold signatures against bls-eth-wasm: bench/threshold.mjs.
const thresholdComparison = () => runSection('threshold.mjs');

// Figures of one section measured apart from a full run: they replace the last full run's, marked
// with their own date, processors and load, and the performance page is written again.
async function recordSection(key, figures) {
  const file = path.join(root, 'bench', 'results.json');
  const all = JSON.parse(fs.readFileSync(file, 'utf8'));
  all[key] = figures;
  all[`${key}Measured`] = { date: new Date().toISOString(), processors, loadavg: os.loadavg() };
  fs.writeFileSync(file, `${JSON.stringify(all, null, 2)}\n`);
  const { writePerformancePage } = await import('./report.mjs');
  console.log(`wrote bench/results.json and ${path.relative(root, writePerformancePage())}`);
}

// --- chart -------------------------------------------------------------------------------------
function svgChart(series, sizes) {
  const W = 640,
    H = 400,
    L = 70,
    B = 50,
    T = 30,
    Rm = 170;
  const xs = sizes.map((n) => Math.log10(n));
  const all = series.flatMap((s) => s.points.filter((p) => p != null));
  const ymin = Math.floor(Math.log10(Math.min(...all))),
    ymax = Math.ceil(Math.log10(Math.max(...all)));
  const x = (v) => L + ((v - xs[0]) / (xs.at(-1) - xs[0])) * (W - L - Rm);
  const y = (ms) => T + (1 - (Math.log10(ms) - ymin) / (ymax - ymin)) * (H - T - B);
  const colors = ['#d62728', '#1f77b4', '#2ca02c', '#ff7f0e', '#9467bd', '#8c564b', '#7f7f7f'];
  let out = `<svg xmlns="http://www.w3.org/2000/svg" width="${W}" height="${H}" font-family="sans-serif" font-size="12">\n`;
  out += `<rect width="${W}" height="${H}" fill="white"/>\n<text x="${L}" y="18" font-size="14">Batch verification: ms per call (log scales), ${processors} processors</text>\n`;
  for (let e = ymin; e <= ymax; e++) {
    out += `<line x1="${L}" x2="${W - Rm}" y1="${y(10 ** e)}" y2="${y(10 ** e)}" stroke="#ddd"/><text x="${L - 8}" y="${y(10 ** e) + 4}" text-anchor="end">${10 ** e >= 1 ? 10 ** e : (10 ** e).toFixed(-e)}</text>\n`;
  }
  sizes.forEach((n, i) => {
    out += `<text x="${x(xs[i])}" y="${H - B + 18}" text-anchor="middle">${n}</text>\n`;
  });
  out += `<text x="${(L + W - Rm) / 2}" y="${H - 12}" text-anchor="middle">signature sets per call</text>\n`;
  series.forEach((s, k) => {
    const pts = s.points
      .map((p, i) => (p == null ? null : `${x(xs[i]).toFixed(1)},${y(p).toFixed(1)}`))
      .filter(Boolean);
    out += `<polyline fill="none" stroke="${colors[k]}" stroke-width="2" points="${pts.join(' ')}"/>\n`;
    s.points.forEach((p, i) => {
      if (p != null)
        out += `<circle cx="${x(xs[i]).toFixed(1)}" cy="${y(p).toFixed(1)}" r="3" fill="${colors[k]}"/>\n`;
    });
    out += `<line x1="${W - Rm + 15}" x2="${W - Rm + 35}" y1="${T + 20 + k * 20}" y2="${T + 20 + k * 20}" stroke="${colors[k]}" stroke-width="2"/><text x="${W - Rm + 40}" y="${T + 24 + k * 20}">${s.name}</text>\n`;
  });
  return out + '</svg>\n';
}

// --- main --------------------------------------------------------------------------------------
if (args.has('--scaling-child')) {
  console.log(JSON.stringify(await measureScalingHere()));
  process.exit(0);
}

const loadLine = () =>
  `load average ${os
    .loadavg()
    .map((l) => l.toFixed(2))
    .join(' ')}`;

if (args.has('--scaling')) {
  console.log(`korvane-sig scaling: ${processors} processor(s), ${loadLine()}`);
  const exe = buildLimit();
  const input = writeLimitInput();
  const scale = await scaling(quick ? 1 : 3, exe, input);
  fs.rmSync(input, { force: true });
  if (scale) printScaling(scale);
  console.log(JSON.stringify({ loadavg: os.loadavg(), scaling: scale }));
  process.exit(0);
}

if (args.has('--large')) {
  console.log(`korvane-sig large batches: ${processors} processor(s), ${loadLine()}`);
  const large = await largeBatches(quick ? 1 : 3, buildLimit());
  printLarge(large);
  console.log(JSON.stringify({ loadavg: os.loadavg(), largeBatches: large }));
  process.exit(0);
}

if (args.has('--latency')) {
  console.log(`korvane-sig verify latency: ${processors} processor(s), ${loadLine()}`);
  const latency = await verifyLatency();
  printLatency(latency);
  console.log(JSON.stringify({ loadavg: os.loadavg(), verifyLatency: latency }));
  process.exit(0);
}

if (args.has('--wasm')) {
  console.log(`korvane-sig WebAssembly build: ${processors} processor(s), ${loadLine()}`);
  const wasm = wasmComparison();
  console.log(JSON.stringify({ loadavg: os.loadavg(), wasm }));
  if (!quick) await recordSection('wasm', wasm);
  process.exit(0);
}

if (args.has('--threshold')) {
  console.log(`korvane-sig threshold signatures: ${processors} processor(s), ${loadLine()}`);
  const threshold = thresholdComparison();
  if (!quick && threshold) await recordSection('threshold', threshold);
  process.exit(threshold ? 0 : 1);
}

if (args.has('--async')) {
  console.log(
    `korvane-sig asynchronous verification: ${os.cpus()[0]?.model ?? 'unknown CPU'}, ${processors} processor(s), Node.js ${process.version}, load average ${os
      .loadavg()
      .map((l) => l.toFixed(2))
      .join(' ')}`,
  );
  const measured = await asyncMeasurements();
  printAsync(measured);
  console.log(JSON.stringify({ loadavg: os.loadavg(), ...measured }));
  process.exit(0);
}

console.log(
  `korvane-sig benchmark: ${os.cpus()[0]?.model ?? 'unknown CPU'}, ${processors} processor(s), Node.js ${process.version}, load average ${os
    .loadavg()
    .map((l) => l.toFixed(2))
    .join(' ')}`,
);

checkOurs();
const peers = await loadPeers();
checkInterop(peers);
const peerOps = peerOperations(peers);
const limitExe = buildLimit();
const limitInput = writeLimitInput();
const sharedLimitInput = writeSharedLimitInput();
const loadAtStart = os.loadavg();

const results = {};
for (const [name, fn] of Object.entries(oursOperations)) {
  const r = (results[name] = { ours: await median(fn) });
  for (const [peer, pfn] of Object.entries(peerOps[name] ?? {})) {
    const slow =
      name.includes('1024') || name.includes(`${N}`) || name.startsWith('verifyMultiple');
    r[peer] = await median(pfn, { slow: peer === 'noble' && slow });
  }
}

// The limit on one thread for every operation, and on P threads for the pairing operations,
// measured alternately with ours for the latter.
const single = runLimit(limitExe, limitInput, 1);
for (const [op, ms] of Object.entries(single)) if (results[op]) results[op].limit1 = ms;
// Batch verification's limit is the faster raw-blst method for each input; both methods'
// figures are kept ("limitPerSetP": the per-set method, as korvane-sig checked every batch before
// it summed signatures and grouped messages; "limitSummedP").
const rounds = quick ? 1 : 3;
const limitP = {},
  oursP = {};
const batchOps = [...BATCH_SIZES.map((n) => `verifyMultipleAggregateSignatures ${n}`), SHARED];
const parallelOps = [`aggregateVerify ${N}`, ...batchOps];
for (let r = 0; r < rounds; r++) {
  const lp = {
    ...runLimit(limitExe, limitInput, processors),
    ...runLimit(
      limitExe,
      sharedLimitInput,
      processors,
      [N],
      ['--batch-only', '--label', ` (${SHARED_MESSAGES} messages)`],
    ),
  };
  for (const op of parallelOps) {
    for (const [key, name] of [
      ['', op],
      [' per set', `${op} per set`],
      [' summed', `${op} summed`],
    ]) {
      if (lp[name] != null) (limitP[op + key] ??= []).push(lp[name]);
    }
    (oursP[op] ??= []).push(await median(oursOperations[op]));
  }
}
for (const op of parallelOps) {
  results[op].limitP = med(limitP[op]);
  results[op].ours = med([results[op].ours, ...oursP[op]]);
  if (limitP[`${op} per set`]) {
    results[op].limitPerSetP = med(limitP[`${op} per set`]);
    results[op].limitSummedP = med(limitP[`${op} summed`]);
  }
}
fs.rmSync(sharedLimitInput, { force: true });

const delay = await eventLoopDelay(64);
const wasmFigures = wasmComparison();
const thresholdFigures = thresholdComparison();
const asyncResults = await asyncMeasurements();
const latency = latencyInChild();
const large = await largeBatches(rounds, limitExe);
const scale =
  processors > 1 && spawnSync('taskset', ['--version']).status === 0
    ? await scaling(rounds, limitExe, limitInput)
    : null;
fs.rmSync(limitInput, { force: true });

const rows = Object.entries(results).map(([op, r]) => {
  const limit = r.limitP ?? r.limit1;
  const bestPeer = Math.min(...[r.noble, r.wasm].filter((v) => v != null));
  return {
    operation: op,
    'ours ms': fmt(r.ours),
    'limit ms':
      fmt(limit) + (r.limitP != null ? ` (${processors} thr)` : r.limit1 != null ? ' (1 thr)' : ''),
    'noble ms': fmt(r.noble),
    'wasm ms': fmt(r.wasm),
    'ours/limit': ratio(r.ours, limit),
    'ours/noble': ratio(r.ours, r.noble),
    'ours/wasm': ratio(r.ours, r.wasm),
    'x faster than best peer': Number.isFinite(bestPeer) ? (bestPeer / r.ours).toFixed(1) : '',
  };
});
console.table(rows);
console.log(
  'batch verification, raw-blst limit by method (P threads): per set / summed, and ours against the per-set method:',
);
console.table(
  batchOps.map((op) => {
    const r = results[op];
    return {
      operation: op,
      'limit per set ms': fmt(r.limitPerSetP),
      'limit summed ms': fmt(r.limitSummedP),
      'faster method': r.limitSummedP < r.limitPerSetP ? 'summed' : 'per set',
      'ours ms': fmt(r.ours),
      'ours/limit': ratio(r.ours, r.limitP),
      'x faster than per set': (r.limitPerSetP / r.ours).toFixed(2),
    };
  }),
);
const target = (op, most) =>
  `${op}: ours/limit ${ratio(results[op].ours, results[op].limitP)} (target <= ${most})`;
console.log(
  [
    target('verifyMultipleAggregateSignatures 16', 1.05),
    target(`verifyMultipleAggregateSignatures ${N}`, 1.1),
    target(`aggregateVerify ${N}`, 1.1),
  ].join('; '),
);
console.log(
  `${SHARED}: ${(results[SHARED].limitPerSetP / results[SHARED].ours).toFixed(2)} x faster than the per-set method on the same input (target >= 5); ${N} distinct messages: ${(results[`verifyMultipleAggregateSignatures ${N}`].limitPerSetP / results[`verifyMultipleAggregateSignatures ${N}`].ours).toFixed(2)} x (target >= 1)`,
);
printLatency(latency);
console.log(
  `event loop, 64 asyncAggregateWithRandomness(${N}) in flight: p50 ${delay.p50.toFixed(2)} ms, p99 ${delay.p99.toFixed(2)} ms, max ${delay.max.toFixed(2)} ms`,
);
printAsync(asyncResults);
printLarge(large);
if (scale) printScaling(scale);

const chartSeries = [
  {
    name: 'korvane-sig',
    points: BATCH_SIZES.map((n) => results[`verifyMultipleAggregateSignatures ${n}`].ours),
  },
  {
    name: `blst limit, ${processors} thr`,
    points: BATCH_SIZES.map((n) => results[`verifyMultipleAggregateSignatures ${n}`].limitP),
  },
  {
    name: 'blst limit, 1 thr',
    points: BATCH_SIZES.map((n) => results[`verifyMultipleAggregateSignatures ${n}`].limit1),
  },
  {
    name: 'bls-eth-wasm',
    points: BATCH_SIZES.map((n) => results[`verifyMultipleAggregateSignatures ${n}`].wasm),
  },
  {
    name: '@noble/curves',
    points: BATCH_SIZES.map((n) => results[`verifyMultipleAggregateSignatures ${n}`].noble),
  },
  {
    name: `korvane-sig, ${SHARED_MESSAGES} messages`,
    points: BATCH_SIZES.map((n) => (n === N ? results[SHARED].ours : null)),
  },
  {
    name: `limit, ${SHARED_MESSAGES} msgs, per set`,
    points: BATCH_SIZES.map((n) => (n === N ? results[SHARED].limitPerSetP : null)),
  },
];
if (!quick) {
  fs.writeFileSync(
    path.join(root, 'bench', 'batch-verify.svg'),
    svgChart(chartSeries, BATCH_SIZES),
  );
  fs.writeFileSync(
    path.join(root, 'bench', 'results.json'),
    JSON.stringify(
      {
        date: new Date().toISOString(),
        cpu: os.cpus()[0]?.model,
        processors,
        node: process.version,
        loadavgAtStart: loadAtStart,
        loadavg: os.loadavg(),
        results,
        eventLoopDelayMs: delay,
        verifyLatency: latency,
        largeBatches: large,
        scaling: scale,
        asyncVerification: asyncResults.stream,
        badSetFinder: asyncResults.finder,
        wasm: wasmFigures,
        threshold: thresholdFigures,
      },
      null,
      2,
    ) + '\n',
  );
  console.log('wrote bench/results.json and bench/batch-verify.svg');
  const { writePerformancePage } = await import('./report.mjs');
  console.log(`wrote ${path.relative(root, writePerformancePage())} from bench/results.json`);
}
