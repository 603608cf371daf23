'use strict';

// Loads the add-on and re-exports it unchanged. It loads only a binary that passed the known-answer
// check (scripts/install/known-answer.cjs): the one the install recorded, while it is unchanged;
// otherwise (the install script did not run, or the file changed since) the first candidate that
// passes the check now, in a child process, which is then recorded for the next loads.
const fs = require('node:fs');
const path = require('node:path');
const {
  BUILD_SCRIPT,
  CANDIDATES,
  PREBUILT,
  checkInChild,
  recordChecked,
  recordedAddon,
} = require('./scripts/install/known-answer.cjs');

const platform = `${process.platform}-${process.arch}`;

// What builds the add-on when the package manager did not run the package's install script
// (`ignore-scripts`, or a manager that runs only the scripts it was told to allow). A plain
// `npm rebuild` would skip the script again under `ignore-scripts=true`.
const howToBuild =
  `build it with \`node ${path.join(__dirname, BUILD_SCRIPT)}\` (it needs CMake and a ` +
  'C/C++ compiler), or let the package manager run the install script: npm: ' +
  '`npm rebuild korvane-sig --ignore-scripts=false` (where npm asks for approval of install ' +
  'scripts, `npm install-scripts approve korvane-sig` first); pnpm: `pnpm approve-builds`; ' +
  'yarn 1: take `ignore-scripts` out of .yarnrc and run `yarn install --force`';

const prebuiltAdvice = `the prebuilt add-on for ${platform} needs glibc 2.31 or newer`;

function choose() {
  const recorded = recordedAddon(__dirname);
  if (recorded !== null) return recorded;
  const refused = [];
  for (const file of CANDIDATES) {
    const full = path.join(__dirname, file);
    if (!fs.existsSync(full)) continue;
    const failure = checkInChild(full);
    if (failure === null) {
      try {
        recordChecked(__dirname, file);
      } catch {
        // A read-only package: the next load checks again.
      }
      return file;
    }
    const hint = file === PREBUILT ? `; ${prebuiltAdvice}` : '';
    refused.push(`${file} failed its known-answer check here (${failure}${hint})`);
  }
  if (refused.length === 0) {
    throw new Error(
      `korvane-sig: no native add-on is installed for ${platform}: no prebuilt binary ships for it, ` +
        `and the install script that builds one did not run; ${howToBuild}`,
    );
  }
  throw new Error(`korvane-sig: ${refused.join(', and ')}; ${howToBuild}`);
}

const chosen = choose();
try {
  module.exports = require(path.join(__dirname, chosen));
} catch (err) {
  if (chosen !== PREBUILT) throw err;
  throw new Error(
    `korvane-sig: the prebuilt add-on for ${platform} does not load here (${prebuiltAdvice}): ` +
      `${err.message}; ${howToBuild}`,
  );
}
