// Builds the add-on from source with CMake, checks it and records it, so that the package loads it
// from then on (`npx korvane-sig build` runs this).
//
//   node scripts/install/build.mjs            release build into build/Release
//   node scripts/install/build.mjs --sanitize debug build with ASan and UBSan into
//                                             build-sanitize/Debug
//   BLST_SRC=/path/to/blst ...                build against another blst source tree
//   KORVANE_SIG_WERROR=1 ...                  treat warnings in our sources as errors (CI does this)
//
// KORVANE_SIG_WERROR is yes for 1, true or yes (any case) and no otherwise. A release build is
// recorded (checked-addon.json) only once it passes the known-answer check
// (scripts/install/known-answer.cjs); the loader loads a recorded build without checking it again.
//
// Building needs CMake, a C and a C++ compiler, and make or Ninja, nothing from npm: the Node-API
// headers are in deps/node-api, and the published package carries the blst sources in
// deps/source.tar.gz. Only a clone of the repository fetches blst (scripts/dev/fetch-blst.mjs).

import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  DEFAULT_BLST_DIR,
  SOURCE_ARCHIVE,
  blstTreeProblem,
  missingBlstFiles,
} from './blst-files.mjs';
import { buildJobs, onPath } from './host.mjs';
import knownAnswer from './known-answer.cjs';

const { CANDIDATES, checkAndRecord, isTrue } = knownAnswer;

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');

function fail(message) {
  console.error(`korvane-sig: ${message}`);
  process.exit(1);
}

const envCommand = (name) => (process.env[name] || '').trim().split(/\s+/)[0] || undefined;
const firstOnPath = (candidates) => candidates.find((c) => c && onPath(c));

/** Names the tools the build needs and lacks, each with the commands it looked for. */
function missingTools() {
  const needed = [['CMake 3.15 or newer', ['cmake']]];
  if (process.platform !== 'win32') {
    needed.push(
      ['a C compiler', [envCommand('CC'), 'cc', 'gcc', 'clang']],
      ['a C++20 compiler', [envCommand('CXX'), 'c++', 'g++', 'clang++']],
      // CMake's default generator here is make's; CMAKE_GENERATOR may choose Ninja.
      /ninja/i.test(process.env.CMAKE_GENERATOR || '')
        ? ['Ninja', ['ninja']]
        : ['make or Ninja', ['make', 'gmake', 'ninja']],
    );
  }
  return needed
    .filter(([, candidates]) => !firstOnPath(candidates))
    .map(([what, candidates]) => {
      const names = candidates.filter(Boolean).map((c) => `\`${c}\``);
      return `${what} (looked for ${names.join(', ')} on PATH)`;
    });
}

const INSTALL_HINT =
  'Debian/Ubuntu: `apt-get install cmake build-essential`; Alpine: `apk add cmake build-base`; ' +
  'macOS: `xcode-select --install` and `brew install cmake`; Windows: CMake and Visual Studio ' +
  'with its C++ workload';

const missing = missingTools();
if (missing.length > 0) {
  fail(
    `cannot build from source: missing ${missing.join('; ')}. Install ` +
      `${missing.length === 1 ? 'it' : 'them'} (${INSTALL_HINT}), or use the package without a ` +
      'native build: it loads its WebAssembly build where no native add-on does.',
  );
}
const cmake = firstOnPath(['cmake']);
// Without make, Ninja builds (a build folder configured earlier keeps its own generator).
if (
  process.platform !== 'win32' &&
  !process.env.CMAKE_GENERATOR &&
  !firstOnPath(['make', 'gmake'])
) {
  process.env.CMAKE_GENERATOR = 'Ninja';
}

// A git checkout is a working tree: it builds from its own sources.
const workingTree = fs.existsSync(path.join(root, '.git'));

// An installed package carries its sources as one archive (SOURCE_ARCHIVE), unpacked here when
// they are not in place yet or the blst tree no longer matches its manifest.
if (
  !workingTree &&
  fs.existsSync(SOURCE_ARCHIVE) &&
  (!fs.existsSync(path.join(root, 'CMakeLists.txt')) || blstTreeProblem(DEFAULT_BLST_DIR) !== null)
) {
  fs.rmSync(DEFAULT_BLST_DIR, { recursive: true, force: true });
  const unpack = spawnSync(cmake, ['-E', 'tar', 'xzf', SOURCE_ARCHIVE], {
    cwd: root,
    stdio: 'inherit',
  });
  if (unpack.status !== 0) fail(`could not unpack ${path.relative(root, SOURCE_ARCHIVE)}`);
}

let blstDir;
if (process.env.BLST_SRC) {
  blstDir = path.resolve(process.env.BLST_SRC);
  const missing = missingBlstFiles(blstDir);
  if (missing.length > 0) {
    fail(`BLST_SRC=${blstDir} is not a blst source tree (missing ${missing.join(', ')})`);
  }
} else if (workingTree) {
  // A clone fetches the pinned sources (once; later runs find them unchanged).
  const { fetchBlst } = await import('../dev/fetch-blst.mjs');
  try {
    blstDir = await fetchBlst();
  } catch (err) {
    fail(`could not obtain the blst sources: ${err.message}`);
  }
} else {
  // Checked against the manifest written when they were extracted from the verified tarball;
  // nothing is fetched here.
  const problem = blstTreeProblem(DEFAULT_BLST_DIR);
  if (problem) {
    fail(
      `the package's own blst sources are unusable (${problem}); reinstall the package, or set ` +
        'BLST_SRC to a blst source tree',
    );
  }
  blstDir = DEFAULT_BLST_DIR;
}

const sanitize = process.argv.includes('--sanitize');
const config = sanitize ? 'Debug' : 'Release';
const out = path.join(root, sanitize ? 'build-sanitize' : 'build');
const on = (flag) => (flag ? 'ON' : 'OFF');

// Every option is given on every run, so a changed setting always reaches the cached build.
const configure = [
  '-S',
  root,
  '-B',
  out,
  `-DCMAKE_BUILD_TYPE=${config}`,
  `-DCMAKE_LIBRARY_OUTPUT_DIRECTORY=${path.join(out, config)}`,
  `-DBLST_SRC_DIR=${blstDir}`,
  `-DKORVANE_SIG_SANITIZE=${on(sanitize)}`,
  `-DKORVANE_SIG_WERROR=${on(isTrue(process.env.KORVANE_SIG_WERROR))}`,
];
const jobs = buildJobs();
for (const step of [configure, ['--build', out, '--config', config, '--parallel', jobs]]) {
  const result = spawnSync(cmake, step, { cwd: root, stdio: 'inherit' });
  if (result.error) fail(`CMake could not be started: ${result.error.message}`);
  if (result.status !== 0) {
    fail(`the build failed (cmake ${step[0]} exited with ${result.status ?? result.signal})`);
  }
}
const built = path.relative(root, path.join(out, config, 'korvane_sig.node'));
if (sanitize) {
  // Loads only with the sanitizer runtimes preloaded (scripts/ci/test-sanitize.sh); never recorded.
  console.log(`korvane-sig: built ${built}`);
} else {
  const failure = checkAndRecord(root, CANDIDATES[0], false);
  if (failure !== null)
    fail(`the add-on built from source failed its known-answer check (${failure})`);
  console.log(`korvane-sig: built ${built}; it passed its known-answer check`);
}
