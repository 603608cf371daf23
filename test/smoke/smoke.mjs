// The smoke checks (checks.cjs) with korvane-sig loaded by import, through the named exports of
// its ES-module entry, as an ES-module user loads it.
//
//   node smoke.mjs VECTORS_DIR     (run from a project that has korvane-sig installed)
import { createRequire } from 'node:module';
import bls, * as named from 'korvane-sig';

const { runChecks } = createRequire(import.meta.url)('./checks.cjs');

// Every export by name; the default export must be the same module.
const exports = Object.fromEntries(Object.entries(named).filter(([key]) => key !== 'default'));
if (Object.keys(exports).length !== Object.keys(bls).length) {
  throw new Error(`named exports ${Object.keys(exports)} differ from ${Object.keys(bls)}`);
}
console.log(`ES module: ${await runChecks(exports, process.argv[2])}`);
