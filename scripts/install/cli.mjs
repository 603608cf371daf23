#!/usr/bin/env node
// The package's command, `npx korvane-sig <command>`:
//
//   build   builds the native add-on from source (scripts/install/build.mjs), checks it and
//           records it, so that the package loads it from then on
//   which   prints the build that loads here (native or wasm) and, when the native add-on was
//           skipped, why

const [command, ...rest] = process.argv.slice(2);
const USAGE = 'usage: korvane-sig build | which';

if (command === 'build' && rest.length === 0) {
  await import('./build.mjs');
} else if (command === 'which' && rest.length === 0) {
  const { createRequire } = await import('node:module');
  const require = createRequire(import.meta.url);
  const { runtime } = require('../../index.js');
  const { skipped } = require('./load.cjs');
  console.log(skipped ? `${runtime} (the native add-on was skipped: ${skipped})` : runtime);
} else {
  console.error(USAGE);
  process.exit(2);
}
