'use strict';

// Loads the add-on and re-exports it unchanged: the one built from source here if there is one,
// otherwise the prebuilt binary shipped for this platform.
const fs = require('node:fs');
const path = require('node:path');

const candidates = [
  path.join(__dirname, 'build', 'Release', 'korvane_sig.node'),
  path.join(__dirname, 'prebuilds', `${process.platform}-${process.arch}`, 'korvane_sig.node'),
];
const found = candidates.find((file) => fs.existsSync(file));
if (found === undefined) {
  throw new Error(
    'korvane-sig: the native add-on has not been built; run `npm rebuild korvane-sig` ' +
      '(it needs CMake and a C/C++ compiler)',
  );
}
try {
  module.exports = require(found);
} catch (err) {
  if (found === candidates[0]) throw err;
  throw new Error(
    `korvane-sig: the prebuilt add-on for ${process.platform}-${process.arch} does not load here ` +
      `(it needs glibc 2.36 or newer); run \`npm rebuild korvane-sig\` to build from source ` +
      `(it needs CMake and a C/C++ compiler). ${err.message}`,
  );
}
