// Writes docs/performance.md from bench/results.json, so that the page shows what the last full
// benchmark run measured and nothing else. `npm run bench` runs it after writing results.json;
// `node bench/report.mjs` runs it alone (after editing the fixed text below, say).
//
//   node bench/report.mjs            writes docs/performance.md
//   node bench/report.mjs --stdout   prints the page instead
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
export const resultsFile = path.join(root, 'bench', 'results.json');
export const pageFile = path.join(root, 'docs', 'performance.md');

// Milliseconds as run.mjs prints them: three decimals, one from 100 up.
const ms = (v, d = 3) => (v == null ? '' : v >= 100 ? v.toFixed(1) : v.toFixed(d));
const ratio = (a, b) => (a == null || b == null ? '' : (a / b).toFixed(2));
const times = (a, b) => (a == null || b == null ? '' : `${(a / b).toFixed(1)} x`);
const count = (n) => String(Math.round(n)).replace(/\B(?=(\d{3})+$)/g, ' ');

/** The sentence for a section measured by itself (`--wasm`, `--threshold`), or nothing. */
const measuredApart = (m) =>
  m
    ? ` These were measured apart from the rest of this page, on ${m.date.slice(0, 10)} with ` +
      `${m.processors} processors and a load average of ${m.loadavg.map((l) => l.toFixed(2)).join(' ')}.`
    : '';

function table(header, rows) {
  return [
    `| ${header.join(' | ')} |`,
    `|${header.map(() => '---').join('|')}|`,
    ...rows.map((row) => `| ${row.join(' | ')} |`),
  ].join('\n');
}

/** The page for one results.json, as Markdown text. */
export function performancePage(r) {
  const { results, processors } = r;
  const out = [];
  const say = (...paragraphs) => out.push(...paragraphs);
  const batchOps = Object.keys(results).filter((op) => results[op].limitPerSetP != null);

  say(
    '# Performance',
    '<!-- Written by bench/report.mjs from bench/results.json: run `npm run bench` to measure again, or `node bench/report.mjs` to rewrite this page. -->',
    `Measured with \`npm run bench\` on ${r.cpu ?? 'an unknown CPU'} with ${processors} processors, Node.js ` +
      `${r.node}, on ${r.date.slice(0, 10)} (load average ${r.loadavgAtStart[0]} at the start of the run). ` +
      'Figures are milliseconds per call, the median of the timed samples after a warm-up.',
    "*limit* is the same work done with blst's C API directly (`bench/native/limit.c`): on one thread, or, for " +
      'the pairing operations, on all processors with one pairing context per thread; for batch verification ' +
      'it is the faster of two raw-blst methods for each input (see below). *bls-eth-wasm* (WebAssembly) and ' +
      '*@noble/curves* (pure JavaScript) do the same work with the same ciphersuite; the benchmark checks that ' +
      'their signatures verify in korvane-sig and the reverse. @noble/curves has no randomised batch ' +
      'verification: its batch figure is an aggregate check of all sets. The limit for ' +
      '`aggregateWithRandomness` is single-threaded, while korvane-sig spreads that work over its worker pool. ' +
      'The single-thread limit figures vary from one run to the next more than ours do, so read their ratios ' +
      'with care.',
    '## Operations',
    table(
      [
        'operation',
        'korvane-sig',
        'limit',
        'bls-eth-wasm',
        '@noble/curves',
        'ours / limit',
        'faster than best peer',
      ],
      Object.entries(results).map(([op, x]) => {
        const limit = x.limitP ?? x.limit1;
        const threads =
          x.limitP != null ? ` (${processors} thr)` : x.limit1 != null ? ' (1 thr)' : '';
        const peers = [x.noble, x.wasm].filter((v) => v != null);
        return [
          op,
          ms(x.ours),
          limit == null ? '' : ms(limit) + threads,
          ms(x.wasm),
          ms(x.noble),
          ratio(x.ours, limit),
          peers.length ? times(Math.min(...peers), x.ours) : '',
        ];
      }),
    ),
  );

  if (batchOps.length) {
    say(
      '## Batch verification',
      "The raw-blst limit of batch verification has two methods. The *per-set* method weights each set's key " +
        'and signature inside the pairing aggregation, one G2 multiplication per set. The *summed* method ' +
        'weights the signatures with the same 64-bit scalars in one G2 multi-scalar multiplication and pairs ' +
        "each distinct message once with the weighted sum of its sets' keys. Both end in one final pairing " +
        'check. korvane-sig groups the sets of a call by their message bytes (by sorting, so nothing is assumed ' +
        'of the caller) and, on a pool of several threads, uses the summed method for every batch; on a pool ' +
        'of one thread it uses it from eight sets up, and below that checks distinct messages set by set. The ' +
        `bad-set finder makes its checks with the summed method. Limits on ${processors} threads:`,
      table(
        [
          'input',
          'limit, per set',
          'limit, summed',
          'korvane-sig',
          'ours / limit',
          'per-set limit / ours',
        ],
        batchOps.map((op) => {
          const x = results[op];
          return [
            op,
            ms(x.limitPerSetP),
            ms(x.limitSummedP),
            ms(x.ours),
            ratio(x.ours, x.limitP),
            ratio(x.limitPerSetP, x.ours),
          ];
        }),
      ),
      '![Batch verification time against the number of signature sets](../bench/batch-verify.svg)',
    );
  }

  const large = r.largeBatches;
  if (large) {
    say(
      '## Large batches',
      `\`verifyMultipleAggregateSignatures\` of ${large.map((x) => count(x.sets)).join(', ')} sets, each with its own ` +
        `message, against the limit's two methods on ${processors} threads, measured alternately (${large[0].rounds} ` +
        'rounds, medians; ours is timed as the limit times itself: a warm-up, then at least 10 runs and 1 s). ' +
        '`node bench/run.mjs --large` repeats only these figures.',
      table(
        [
          'sets',
          'limit, per set',
          'limit, summed',
          'korvane-sig',
          'ours / limit',
          'µs per set, ours',
          'µs per set, limit',
        ],
        large.map((x) => [
          count(x.sets),
          ms(x.limitPerSetMs),
          ms(x.limitSummedMs),
          ms(x.oursMs),
          x.oursOverLimit.toFixed(2),
          x.oursUsPerSet.toFixed(1),
          x.limitUsPerSet.toFixed(1),
        ]),
      ),
      "korvane-sig does the summed method's work: under `perf`, its profile and the limit's on 16 384 sets " +
        "were the same function for function. It cuts the signatures' multiplication into pieces of at most " +
        '512 points where the limit makes one piece per thread, which costs well under 1% more. What it adds is ' +
        'on the JavaScript thread before the pool starts: reading the sets through Node-API, about 1.1 µs a set ' +
        '(18 ms for 16 384 sets, 2 to 3% of the call), and grouping them by message (about 2 ms). The rest of ' +
        'the difference at 16 384 sets varies from run to run with the machine.',
    );
  }

  const lat = r.verifyLatency;
  if (lat) {
    const ops = lat.operations ?? { verify: lat };
    say(
      '## Checks of one pair, idle and while other threads run batches',
      `${lat.calls} calls of each, one after another (the asynchronous ones each awaited), first on an idle ` +
        `process, then while ${lat.workers} worker thread${lat.workers === 1 ? '' : 's'} verified batches of ` +
        `${count(lat.loadBatch)} sets in a loop (measured in a process of its own, as ` +
        '`node bench/run.mjs --latency` does), in ms:',
      table(
        [
          'operation',
          'idle median',
          'idle p99',
          'under load: median',
          'p99',
          'max',
          'p99 / idle median',
        ],
        Object.entries(ops).map(([op, x]) => [
          op,
          ms(x.idle.medianMs),
          ms(x.idle.p99Ms),
          ms(x.loaded.medianMs),
          ms(x.loaded.p99Ms),
          ms(x.loaded.maxMs),
          x.p99OverIdleMedian.toFixed(2),
        ]),
      ),
      'A synchronous check of one pair hands its second side to a pool thread only when one is idle, no other ' +
        'work is queued or running on the pool, and none that ran on several pool threads at once ended in the ' +
        'last 20 ms; otherwise, as under load here, the calling thread does both ' +
        'sides, so it never waits for a pool thread that other calls keep busy. Its p99 under load is then that ' +
        'of the single-thread check on processors that 17 busy threads share, against an idle median that two ' +
        'threads make smaller. An asynchronous check of one pair runs wholly on one pool thread (a second thread ' +
        'there cost about what it saved), and under load it waits for that thread behind the synchronous ' +
        'batches, which a blocked JavaScript thread waits for.',
    );
  }

  const delay = r.eventLoopDelayMs;
  if (delay) {
    say(
      `While 64 \`asyncAggregateWithRandomness\` calls over 128 sets were in flight (started one per turn of the ` +
        `event loop), the event loop's delay was p50 ${delay.p50.toFixed(2)} ms, p99 ${delay.p99.toFixed(2)} ms ` +
        `and at most ${delay.max.toFixed(2)} ms.`,
    );
  }

  if (r.scaling) {
    const ops = Object.keys(r.scaling);
    const counts = Object.keys(r.scaling[ops[0]]);
    const label = (k) => `${k} processor${k === '1' ? '' : 's'}`;
    say(
      '## Processors',
      'Ours and the limit under `taskset` (the pool is sized by the processors the process may use), measured ' +
        'alternately; `node bench/run.mjs --scaling` repeats only this measurement:',
      table(
        ['', ...counts.map(label)],
        ops.flatMap((op) => [
          [`${op}, ours`, ...counts.map((k) => r.scaling[op][k].oursMs.toFixed(2))],
          [`${op}, limit`, ...counts.map((k) => r.scaling[op][k].limitMs.toFixed(2))],
          [
            `${op}, speed-up over one processor`,
            ...counts.map((k) => r.scaling[op][k].speedupOverOne.toFixed(2)),
          ],
        ]),
      ),
    );
  }

  const av = r.asyncVerification;
  if (av) {
    say(
      '## Verification off the JavaScript thread',
      `${count(av.sets)} sets verified in batches of ${av.batch}, ${av.rounds} rounds alternating the two paths, ` +
        `medians reported (\`node bench/run.mjs --async\` repeats only these figures). Event loop delay: ${av.measure}, ` +
        'so an idle loop reads about 1.1 ms.',
      table(
        [
          `${count(av.sets)} sets, batches of ${av.batch}`,
          'loop delay p50',
          'p99',
          'max',
          'sets per second',
        ],
        [
          [
            'idle loop, for reference',
            ms(av.idle.p50, 2),
            ms(av.idle.p99, 2),
            ms(av.idle.max, 2),
            '',
          ],
          [
            `\`asyncVerifyMultipleAggregateSignatures\`, up to ${av.inFlight} in flight`,
            ms(av.async.p50, 2),
            ms(av.async.p99, 2),
            ms(av.async.max, 2),
            count(av.async.setsPerSecond),
          ],
          [
            '`verifyMultipleAggregateSignatures`, one batch after another',
            ms(av.sync.p50, 2),
            ms(av.sync.p99, 2),
            ms(av.sync.max, 2),
            count(av.sync.setsPerSecond),
          ],
        ],
      ),
      `The asynchronous path verified ${av.asyncOverSyncThroughput.toFixed(2)} times as many sets per second as ` +
        'the synchronous one: with several batches in flight the pool stays busy while each batch finishes its ' +
        `serial steps. Each asynchronous call held the JavaScript thread for ${av.async.callMs.toFixed(2)} ms ` +
        `(reading and copying ${av.batch} sets); a batch took ${av.async.latencyMs.toFixed(0)} ms from call to answer.` +
        (av.async.p99ByRound?.length > 1
          ? ` The p99 of the loop's delay on the asynchronous path went from ${Math.min(...av.async.p99ByRound).toFixed(2)} ` +
            `to ${Math.max(...av.async.p99ByRound).toFixed(2)} ms between rounds. Every processor runs a pool thread ` +
            'then; on Linux each pool thread asks for a time slice of 8 ms, longer than the default one the ' +
            'JavaScript thread has, so that when its timer falls due the JavaScript thread takes a processor from ' +
            "a pool thread at once (Linux 6.12 and later) instead of waiting for the pool thread's slice to end."
          : ''),
    );
  }

  const bf = r.badSetFinder;
  if (bf) {
    say(
      '## Finding the bad sets of a batch',
      `${count(bf.sets)} sets, some bad (${bf.bad}, at positions drawn with a fixed seed), ${bf.checks}: ` +
        `\`verifyMultipleAggregateSignaturesEach\` against ${count(bf.sets)} \`verify\` calls one after another, in ` +
        'ms. The batch checks and the sets they hold are those the halving makes for these positions.',
      table(
        [
          'bad sets',
          'batch checks',
          'sets checked',
          '`verifyMultipleAggregateSignaturesEach`',
          `${count(bf.sets)} × \`verify\``,
          '`verify` / `Each`',
        ],
        Object.entries(bf.byBadCount).map(([bad, x]) => [
          bad,
          String(x.checks),
          count(x.setsChecked),
          ms(x.finderMs, 1),
          ms(x.eachAloneMs, 1),
          `${x.aloneOverFinder.toFixed(1)} x`,
        ]),
      ),
      'The checks after the first reuse the hashed messages and the subgroup checks, and those of one round run ' +
        'side by side. Without the two checks the finder checks both halves of every failing part, a little more ' +
        'work.',
    );
  }
  const th = r.threshold;
  if (th) {
    const rows = Object.entries(th.results);
    const large = th.results['recoverSignature 667-of-1000'];
    say(
      '## Threshold signatures',
      `korvane-sig's threshold functions against bls-eth-wasm (Ethereum mode: its \`SecretKey.share\`, ` +
        '`PublicKey.share` and `recover` with `Id.setInt` ids) on the same coefficients, ids and signatures ' +
        '(`bench/threshold.mjs`). The signatures recovered are those of k holders picked among the n with a ' +
        'fixed seed, in shuffled order; a share is computed from k = 67 coefficients. Before the timing, both ' +
        "libraries' results are checked to be the same bytes, and the recovered ones to be the master key's own " +
        '(its signature, its key). The two libraries are timed alternately, ' +
        `${th.rounds} rounds; each figure is the median of the rounds' medians, in ms per call. korvane-sig ` +
        'spreads the multiplications of a recovery over its worker pool, while bls-eth-wasm runs on one thread: ' +
        'the last column is korvane-sig alone on one processor (under `taskset`). ' +
        '`node bench/run.mjs --threshold` repeats only these figures.' +
        measuredApart(r.thresholdMeasured),
      table(
        [
          'operation',
          'korvane-sig',
          'bls-eth-wasm',
          'bls-eth-wasm / ours',
          'korvane-sig, 1 processor',
          'bls-eth-wasm / ours, 1 processor',
        ],
        rows.map(([op, x]) => [
          op,
          ms(x.ours),
          ms(x.blsEth),
          times(x.blsEth, x.ours),
          ms(x.oursOneProcessor),
          times(x.blsEth, x.oursOneProcessor),
        ]),
      ),
      ...(large
        ? [
            `korvane-sig recovered a signature from 667 of 1000 shares ${(large.blsEth / large.ours).toFixed(1)} ` +
              `times as fast as bls-eth-wasm with ${th.processors} processors` +
              (large.oursOneProcessor != null
                ? `, and ${(large.blsEth / large.oursOneProcessor).toFixed(1)} times as fast on one.`
                : '.'),
          ]
        : []),
    );
  }

  const wasm = r.wasm;
  const hosts = wasm ? Object.entries(wasm).filter(([, figures]) => figures) : [];
  if (hosts.length) {
    say(
      '## The WebAssembly build',
      "korvane-sig's WebAssembly build (`wasm/korvane_sig.wasm`, one thread; in a page through the " +
        '`browser` export condition, see [browser.md](browser.md)) against bls-eth-wasm (WebAssembly) and ' +
        "@noble/curves (JavaScript) on the same keys and messages (`bench/wasm-ops.mjs`): each library's " +
        'signature bytes are checked to equal ours and its checks to answer true before the timing, and hashing ' +
        'the message is part of every call. @noble/curves has no randomised batch verification: its batch figure ' +
        'is the check of the summed signatures against all pairs. In ms per call (median); *ours / X* below 1 ' +
        'means korvane-sig is faster. `node bench/run.mjs --wasm` repeats only these figures.' +
        measuredApart(r.wasmMeasured),
      ...hosts.map(([name, { host, results: byOp }]) => {
        const libraries = Object.keys(Object.values(byOp)[0]);
        const [ours, ...others] = libraries;
        return [
          name === 'chromium' ? `Headless Chromium (${host}):` : `${host}:`,
          table(
            ['operation', ...libraries, ...others.map((lib) => `ours / ${lib}`)],
            Object.entries(byOp).map(([op, x]) => [
              op,
              ...libraries.map((lib) => ms(x[lib])),
              ...others.map((lib) => ratio(x[ours], x[lib])),
            ]),
          ),
        ].join('\n\n');
      }),
    );
  }
  return `${out.join('\n\n')}\n`;
}

/** Reads results.json and writes the page; returns the page's path. */
export function writePerformancePage(from = resultsFile, to = pageFile) {
  const page = performancePage(JSON.parse(fs.readFileSync(from, 'utf8')));
  fs.mkdirSync(path.dirname(to), { recursive: true });
  fs.writeFileSync(to, page);
  return to;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  if (process.argv.includes('--stdout')) {
    process.stdout.write(performancePage(JSON.parse(fs.readFileSync(resultsFile, 'utf8'))));
  } else {
    console.log(`wrote ${path.relative(root, writePerformancePage())}`);
  }
}
