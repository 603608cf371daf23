'use strict';
// Picks and loads the build of the package that runs here, with nothing done at install time:
//
//   1. a native add-on, which is loaded only once it passed the known-answer check
//      (known-answer.cjs): build/Release/korvane_sig.node, built here by `npx korvane-sig build`,
//      then prebuilds/<platform>-<arch>/korvane_sig.node, which ships for a few platforms. A
//      recorded binary loads at once; any other is checked in a child process first;
//   2. otherwise the WebAssembly build (wasm/), which runs wherever JavaScript does.
//
// KORVANE_SIG_RUNTIME=native or =wasm allows only that one. When a native add-on that should
// have loaded here did not, the WebAssembly build loads with a warning that says why; where no
// native add-on was expected (no binary for the platform, musl, Deno without --allow-ffi), it
// loads quietly, and KORVANE_SIG_RUNTIME=native gives the reason as an error.

const fs = require('fs');
const path = require('path');
const { CANDIDATES, PREBUILT, checkAndRecord, isChecked } = require('./known-answer.cjs');

const RUNTIMES = ['native', 'wasm'];
const BUILD_COMMAND =
  '`npx korvane-sig build` builds one (it needs CMake, a C/C++ compiler and make or Ninja)';
const GLIBC_FLOOR = '2.31';

const platform = process.platform + '-' + process.arch;

/** ELF e_machine values of the architectures Node.js runs on. */
const ELF_MACHINES = {
  3: 'ia32',
  8: 'mips',
  20: 'ppc',
  21: 'ppc64',
  22: 's390x',
  40: 'arm',
  62: 'x64',
  183: 'arm64',
  243: 'riscv64',
  258: 'loong64',
};

/** The architecture an ELF file is built for, or null when it is not one or cannot be read. */
function elfArch(file) {
  const header = Buffer.alloc(20);
  let fd;
  try {
    fd = fs.openSync(file, 'r');
    if (fs.readSync(fd, header, 0, 20, 0) < 20) return null;
  } catch {
    return null;
  } finally {
    if (fd !== undefined) fs.closeSync(fd);
  }
  if (header.readUInt32BE(0) !== 0x7f454c46) return null;
  const machine = header[5] === 2 ? header.readUInt16BE(18) : header.readUInt16LE(18);
  return ELF_MACHINES[machine] || 'ELF machine ' + machine;
}

/** Whether this Linux process runs on musl libc (its mappings name musl's loader). */
function isMusl() {
  if (process.platform !== 'linux') return false;
  try {
    return /\/(ld-musl-|libc\.musl-)/.test(fs.readFileSync('/proc/self/maps', 'utf8'));
  } catch {
    return false;
  }
}

/** The glibc version of this process, or null when it is not known. */
function glibcVersion() {
  try {
    return process.report.getReport().header.glibcVersionRuntime || null;
  } catch {
    return null;
  }
}

/** True under Deno without the permission to load native code (it would refuse, or prompt). */
function denoWithoutFfi() {
  if (typeof Deno !== 'object' || !Deno.permissions) return false;
  try {
    return Deno.permissions.querySync({ name: 'ffi' }).state !== 'granted';
  } catch {
    return false;
  }
}

const DENO_ADVICE =
  'Deno loads native add-ons only with the permission to: run it with --allow-ffi, or ' +
  'set KORVANE_SIG_RUNTIME=wasm';

/** Why `file` did not load here, from `message` (the error of loading it, here or in a child). */
function explain(file, message) {
  const arch = elfArch(file);
  if (arch !== null && arch !== process.arch) {
    return 'it is built for ' + arch + ', and this process runs on ' + process.arch;
  }
  const glibc = /GLIBC_([0-9.]+)' not found/.exec(message);
  if (glibc) {
    const here = glibcVersion();
    return (
      'it needs glibc ' +
      GLIBC_FLOOR +
      ' or newer (GLIBC_' +
      glibc[1] +
      ' was not found), and this system has ' +
      (here ? 'glibc ' + here : 'an older one') +
      ': ' +
      message
    );
  }
  if (/--allow-ffi|Requires ffi access|NotCapable|PermissionDenied/.test(message)) {
    return DENO_ADVICE + ': ' + message;
  }
  return message;
}

/**
 * The first native add-on under `root` that passes its check and loads, as { exports }; otherwise
 * { reasons, expected }: why each was not used, and whether one of them should have worked here.
 */
function loadNative(root) {
  if (denoWithoutFfi()) return { reasons: [DENO_ADVICE], expected: false };
  const reasons = [];
  let expected = false;
  for (const file of CANDIDATES) {
    const full = path.join(root, file);
    if (!fs.existsSync(full)) continue;
    if (file === PREBUILT && process.platform === 'linux' && isMusl()) {
      reasons.push(
        file + ' is built for glibc, and this process runs on musl libc: ' + BUILD_COMMAND,
      );
      continue;
    }
    expected = true;
    if (!isChecked(root, file)) {
      const failure = checkAndRecord(root, file, true);
      if (failure !== null) {
        reasons.push(file + ' failed its known-answer check here (' + explain(full, failure) + ')');
        continue;
      }
    }
    try {
      return { exports: require(full) };
    } catch (err) {
      reasons.push(file + ' does not load here (' + explain(full, String(err.message)) + ')');
    }
  }
  if (reasons.length === 0) {
    reasons.push(
      'no native add-on ships for ' + platform + ' and none was built here: ' + BUILD_COMMAND,
    );
  }
  return { reasons: reasons, expected: expected };
}

/** Why the package's own files are not under `root`, or null when they are. */
function misplaced(root) {
  let name;
  try {
    name = JSON.parse(fs.readFileSync(path.join(root, 'package.json'), 'utf8')).name;
  } catch {
    name = undefined;
  }
  if (name === 'korvane-sig') return null;
  return (
    "its files are not beside its loader (there is no korvane-sig package.json in '" +
    root +
    "'): a bundler seems to have copied the loader into its output; mark korvane-sig as " +
    'external in the bundler (esbuild: --external:korvane-sig; webpack: externals; Rollup and ' +
    'Vite: external) so that it loads from node_modules'
  );
}

function loadWasmBuild(root) {
  const file = path.join(root, 'wasm', 'korvane_sig.wasm');
  if (!fs.existsSync(file)) {
    throw new Error(
      'korvane-sig: ' +
        (misplaced(root) || 'its WebAssembly build ' + file + ' is missing; reinstall the package'),
    );
  }
  return require('../../wasm.js').loadWasm(file);
}

/** The package's exports, from the build chosen for this process, with `runtime` last. */
function load(root) {
  const raw = process.env.KORVANE_SIG_RUNTIME;
  const wanted = (raw || '').trim();
  if (wanted !== '' && RUNTIMES.indexOf(wanted) < 0) {
    throw new Error(
      'korvane-sig: KORVANE_SIG_RUNTIME is ' +
        JSON.stringify(raw) +
        '; it may be native or wasm, or unset (native where it loads, otherwise wasm)',
    );
  }
  let exports;
  let runtime = 'wasm';
  if (wanted !== 'wasm') {
    const native = loadNative(root);
    if (native.exports) {
      exports = native.exports;
      runtime = 'native';
    } else {
      const why = native.reasons.join('; and ');
      module.exports.skipped = why;
      if (wanted === 'native') {
        const where = misplaced(root);
        throw new Error(
          'korvane-sig: KORVANE_SIG_RUNTIME=native, but no native add-on loads here: ' +
            (where && !native.expected ? where : why),
        );
      }
      if (native.expected) {
        process.emitWarning('the native add-on was skipped, using the WebAssembly build: ' + why, {
          type: 'KorvaneSigWarning',
          code: 'KORVANE_SIG_NATIVE_SKIPPED',
        });
      }
    }
  }
  if (exports === undefined) exports = loadWasmBuild(root);
  exports.runtime = runtime;
  return exports;
}

/** `skipped`: why the native add-on was not used, once load() fell back (null before). */
module.exports = { RUNTIMES, load, skipped: null };
