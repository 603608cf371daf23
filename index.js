'use strict';

// Loads the add-on and re-exports it unchanged: the one built from source here if there is one,
// otherwise the prebuilt binary shipped for this platform.
const fs = require('node:fs');
const path = require('node:path');

const platform = `${process.platform}-${process.arch}`;
const candidates = [
  path.join(__dirname, 'build', 'Release', 'korvane_sig.node'),
  path.join(__dirname, 'prebuilds', platform, 'korvane_sig.node'),
];

// What builds the add-on when the package manager did not run the package's install script
// (`ignore-scripts`, or a manager that runs only the scripts it was told to allow). A plain
// `npm rebuild` would skip the script again under `ignore-scripts=true`.
const howToBuild =
  `build it with \`node ${path.join(__dirname, 'scripts', 'build.mjs')}\` (it needs CMake and a ` +
  'C/C++ compiler), or let the package manager run the install script: npm: ' +
  '`npm rebuild korvane-sig --ignore-scripts=false` (where npm asks for approval of install ' +
  'scripts, `npm install-scripts approve korvane-sig` first); pnpm: `pnpm approve-builds`; ' +
  'yarn 1: take `ignore-scripts` out of .yarnrc and run `yarn install --force`';

const found = candidates.find((file) => fs.existsSync(file));
if (found === undefined) {
  throw new Error(
    `korvane-sig: no native add-on is installed for ${platform}: no prebuilt binary ships for it, ` +
      `and the install script that builds one did not run; ${howToBuild}`,
  );
}
try {
  module.exports = require(found);
} catch (err) {
  if (found === candidates[0]) throw err;
  throw new Error(
    `korvane-sig: the prebuilt add-on for ${platform} does not load here (it needs glibc 2.31 or ` +
      `newer): ${err.message}; ${howToBuild}`,
  );
}
