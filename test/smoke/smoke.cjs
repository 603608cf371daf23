'use strict';
// The smoke checks (checks.cjs) with korvane-sig loaded by require, as a CommonJS user loads it.
//
//   node smoke.cjs VECTORS_DIR     (run from a project that has korvane-sig installed)

const bls = require('korvane-sig');
const { runChecks } = require('./checks.cjs');

runChecks(bls, process.argv[2]).then(
  (summary) => console.log(`CommonJS: ${summary}`),
  (err) => {
    console.error(err);
    process.exitCode = 1;
  },
);
