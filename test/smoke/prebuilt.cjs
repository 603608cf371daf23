'use strict';
// The smoke checks (checks.cjs) with an add-on binary loaded directly, as the package loads its
// prebuilt one. scripts/ci/test-prebuilt.sh runs this under old and new Node.js builds on both
// architectures, with nothing but the binary, these two files and the vector files.
//
//   node prebuilt.cjs ADDON [VECTOR_DIR]    VECTOR_DIR defaults to test/vectors/consensus
//
// Prints what passed, and on which C library; exits 1 at the first failure.

const path = require('path');
const { runChecks } = require('./checks.cjs');

const addonPath = path.resolve(process.argv[2] || '');
const vectorDir = path.resolve(
  process.argv[3] || path.join(__dirname, '..', 'vectors', 'consensus'),
);

function fail(message) {
  console.error('prebuilt.cjs: ' + message);
  process.exit(1);
}

let bls;
try {
  bls = require(addonPath);
} catch (err) {
  fail('cannot load ' + addonPath + ': ' + err.message);
}
runChecks(bls, vectorDir).then(
  (summary) => {
    // The C library this process really runs on, to show which one the checks ran against.
    const header = process.report ? process.report.getReport().header : {};
    const glibc = header.glibcVersionRuntime ? ', glibc ' + header.glibcVersionRuntime : '';
    console.log(
      'prebuilt.cjs: ' +
        summary +
        ' (Node-API ' +
        process.versions.napi +
        ', ' +
        process.arch +
        glibc +
        ')',
    );
  },
  (err) => fail(err && err.stack ? err.stack : String(err)),
);
