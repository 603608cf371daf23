// Where the WebAssembly build spends its time: runs one operation in a loop under V8's sampling
// profiler and prints each function's share of the samples, by its own time (self) and with what
// it calls (total). Function names need a build that keeps its name section:
//   PROFILE=1 bash scripts/release/build-wasm.sh build-wasm/profile
//   node bench/wasm-profile.mjs build-wasm/profile/korvane_sig.wasm [sign|verify|batch128] [calls]
import { createRequire } from 'node:module';
import { Session } from 'node:inspector/promises';

const require = createRequire(import.meta.url);
const [file, op = 'verify', calls = op === 'batch128' ? '10' : '200'] = process.argv.slice(2);
if (!file) {
  console.error('usage: node bench/wasm-profile.mjs FILE.wasm [sign|verify|batch128] [calls]');
  process.exit(2);
}
const bls = require('../wasm.js').loadWasm(file);

const n = op === 'batch128' ? 128 : 1;
const msgs = Array.from({ length: n }, (_, i) => new Uint8Array(32).fill(i + 1));
const sks = msgs.map((_, i) =>
  bls.SecretKey.fromKeygen(new Uint8Array(32).fill(0x5a), Uint8Array.of(i)),
);
const sets = sks.map((sk, i) => ({ msg: msgs[i], pk: sk.toPublicKey(), sig: sk.sign(msgs[i]) }));
const run = {
  sign: () => sks[0].sign(msgs[0]),
  verify: () => bls.verify(msgs[0], sets[0].pk, sets[0].sig),
  batch128: () => bls.verifyMultipleAggregateSignatures(sets),
}[op];
if (!run) throw new Error(`unknown operation ${op}`);
for (let i = 0; i < 5; i++) run();

const session = new Session();
session.connect();
await session.post('Profiler.enable');
await session.post('Profiler.setSamplingInterval', { interval: 100 });
await session.post('Profiler.start');
const start = performance.now();
for (let i = 0; i < Number(calls); i++) run();
const ms = (performance.now() - start) / Number(calls);
const { profile } = await session.post('Profiler.stop');
session.disconnect();

// The JavaScript of emnapi and of this script are grouped under one name each.
const label = (node) => {
  const { functionName, url } = node.callFrame;
  if (url.includes('runtime.')) return '(emnapi JavaScript)';
  if (url.includes('wasm-profile')) return '(this script)';
  return functionName || '(anonymous)';
};
const byId = new Map(profile.nodes.map((node) => [node.id, node]));
const parent = new Map();
for (const node of profile.nodes)
  for (const child of node.children ?? []) parent.set(child, node.id);
const self = new Map();
const total = new Map();
let sum = 0;
profile.samples.forEach((id, i) => {
  const dt = profile.timeDeltas[i] ?? 0;
  sum += dt;
  const name = label(byId.get(id));
  self.set(name, (self.get(name) ?? 0) + dt);
  const seen = new Set();
  for (let at = id; at !== undefined; at = parent.get(at)) {
    const up = label(byId.get(at));
    if (!seen.has(up)) total.set(up, (total.get(up) ?? 0) + dt);
    seen.add(up);
  }
});
const share = (t) => `${((100 * t) / sum).toFixed(1)}%`;
console.log(`${op}: ${ms.toFixed(3)} ms a call over ${calls} calls`);
const rows = [...total]
  .filter(([name]) => !name.startsWith('('))
  .sort((a, b) => b[1] - a[1])
  .slice(0, 40)
  .map(([name, t]) => ({
    function: name.slice(0, 70),
    total: share(t),
    self: share(self.get(name) ?? 0),
  }));
rows.push({
  function: '(emnapi JavaScript)',
  total: '',
  self: share(self.get('(emnapi JavaScript)') ?? 0),
});
console.table(rows);
