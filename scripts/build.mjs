// Builds the add-on from source: checks the tools, finds or fetches blst, runs cmake-js.
//
//   node scripts/build.mjs            release build into build/
//   node scripts/build.mjs --install  what `npm install` runs: use the prebuilt add-on when one
//                                     for this platform loads here, otherwise build from source
//   node scripts/build.mjs --sanitize into build-sanitize/, with ASan and UBSan
//   node scripts/build.mjs --prebuild into prebuilds/<platform>-<arch>/, C++ runtime linked in
//   BLST_SRC=/path/to/blst ...        build against another blst source tree
//   KORVANE_SIG_WERROR=1 ...          treat warnings in our sources as errors (CI does this)
//   KORVANE_SIG_BUILD_FROM_SOURCE=1   never use a prebuilt add-on

import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { fetchBlst, missingBlstFiles } from './fetch-blst.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const require = createRequire(import.meta.url);

function fail(message) {
  console.error(`korvane-sig: ${message}`);
  process.exit(1);
}

function onPath(command) {
  if (path.isAbsolute(command)) return fs.existsSync(command);
  const exts = process.platform === 'win32' ? ['.exe', '.cmd', ''] : [''];
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const ext of exts) {
      if (dir && fs.existsSync(path.join(dir, command + ext))) return true;
    }
  }
  return false;
}

function requireTool(what, candidates, hint) {
  const found = candidates.find((c) => c && onPath(c));
  if (!found) {
    const names = candidates.filter(Boolean).map((c) => `\`${c}\``);
    const looked = names.length === 1 ? `${names[0]} is not` : `none of ${names.join(', ')} is`;
    fail(`building from source needs ${what}, but ${looked} on PATH. ${hint}`);
  }
  return found;
}

const platformDir = `${process.platform}-${process.arch}`;
const prebuilt = path.join(root, 'prebuilds', platformDir, 'korvane_sig.node');

// A prebuilt add-on is used only if it actually loads in this Node.js on this machine.
function prebuiltLoads() {
  if (!fs.existsSync(prebuilt)) return false;
  const probe = spawnSync(process.execPath, ['-e', `require(${JSON.stringify(prebuilt)})`], {
    stdio: 'ignore',
  });
  return probe.status === 0;
}

// A git checkout is a working tree: it always builds from its own sources, so that a prebuilt
// binary left over from an earlier `npm pack` can never stand in for changed code.
const workingTree = fs.existsSync(path.join(root, '.git'));

if (process.argv.includes('--install') && !process.env.KORVANE_SIG_BUILD_FROM_SOURCE && !workingTree) {
  if (prebuiltLoads()) {
    console.log(`korvane-sig: using the prebuilt add-on for ${platformDir}`);
    process.exit(0);
  }
}

const envCommand = (name) => (process.env[name] || '').trim().split(/\s+/)[0] || undefined;

requireTool('CMake 3.15 or newer', ['cmake'], 'Install CMake (for example `apt-get install cmake`).');
if (process.platform !== 'win32') {
  requireTool(
    'a C compiler',
    [envCommand('CC'), 'cc', 'gcc', 'clang'],
    'Install one (for example `apt-get install build-essential`).',
  );
  requireTool(
    'a C++20 compiler',
    [envCommand('CXX'), 'c++', 'g++', 'clang++'],
    'Install one (for example `apt-get install build-essential`).',
  );
}

let blstDir;
if (process.env.BLST_SRC) {
  blstDir = path.resolve(process.env.BLST_SRC);
  const missing = missingBlstFiles(blstDir);
  if (missing.length > 0) {
    fail(`BLST_SRC=${blstDir} is not a blst source tree (missing ${missing.join(', ')})`);
  }
} else {
  try {
    blstDir = await fetchBlst();
  } catch (err) {
    fail(`could not obtain the blst sources: ${err.message}`);
  }
}

const cmakeJs = require.resolve('cmake-js/bin/cmake-js');
const args = [cmakeJs, 'compile', '--directory', root, `--CDBLST_SRC_DIR=${blstDir}`];
const prebuild = process.argv.includes('--prebuild');
if (process.argv.includes('--sanitize')) {
  args.push('--out', 'build-sanitize', '--CDKORVANE_SIG_SANITIZE=ON', '--debug');
} else if (prebuild) {
  args.push('--out', 'build-prebuild', '--CDKORVANE_SIG_STATIC_RUNTIME=ON');
}
if (process.env.KORVANE_SIG_WERROR) args.push('--CDKORVANE_SIG_WERROR=ON');

const result = spawnSync(process.execPath, args, { cwd: root, stdio: 'inherit' });
if (result.error) fail(`cmake-js could not be started: ${result.error.message}`);
if (result.status !== 0) process.exit(result.status ?? 1);

if (prebuild) {
  fs.mkdirSync(path.dirname(prebuilt), { recursive: true });
  fs.copyFileSync(path.join(root, 'build-prebuild', 'Release', 'korvane_sig.node'), prebuilt);
  console.log(`korvane-sig: prebuilt add-on written to ${path.relative(root, prebuilt)}`);
}
