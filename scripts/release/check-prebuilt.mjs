// Checks that prebuilt binaries run on every system back to the stated floor, by reading what
// their dynamic section asks of the system (readelf, which reads ELF files of any architecture):
//
//   - the libraries they need are only the C library's own (libc, libm, libpthread, libdl, the
//     dynamic loader) and libgcc_s; never libstdc++, whose C++ runtime is linked in;
//   - no symbol version they need is newer than GLIBC_2.31 (Debian 11) or GCC_7.0.0 (the newest in
//     Debian 11's libgcc_s.so.1); no GLIBCXX_ or CXXABI_ version at all, nor any other;
//   - every undefined symbol is versioned, weak, or Node-API's (resolved from the Node.js process
//     that loads the add-on): an unversioned one would bind to whatever the system has, or to
//     nothing, and fail only when first called;
//   - each is an ELF file for its platform's machine, and stripped.
//
// A Windows binary (win32-x64) is a PE file, checked by check-prebuilt-windows.mjs instead: its
// imports, its delay-loaded imports, its exports, machine, symbols and link time.
//
//   node scripts/release/check-prebuilt.mjs                      prebuilds/<platform>/korvane_sig.node,
//                                                        for every platform we ship
//   node scripts/release/check-prebuilt.mjs PLATFORM=FILE ...    the given files
//
// Prints what each binary needs and every problem found; exits 1 if there is one.

import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { checkWindowsBinary } from './check-prebuilt-windows.mjs';
import { PREBUILDS_DIR, PREBUILT_PLATFORMS } from './source-digest.mjs';

/** The newest version of each version namespace a prebuilt binary may need. */
export const VERSION_FLOORS = { GLIBC: '2.31', GCC: '7.0.0' };

const MACHINES = {
  'linux-x64': 'Advanced Micro Devices X86-64',
  'linux-arm64': 'AArch64',
  'win32-x64': 'x86-64 (PE)',
};
const LOADERS = { 'linux-x64': 'ld-linux-x86-64.so.2', 'linux-arm64': 'ld-linux-aarch64.so.1' };
const SYSTEM_LIBRARIES = [
  'libc.so.6',
  'libm.so.6',
  'libpthread.so.0',
  'libdl.so.2',
  'libgcc_s.so.1',
];

function compareVersions(a, b) {
  const x = a.split('.').map(Number);
  const y = b.split('.').map(Number);
  for (let i = 0; i < Math.max(x.length, y.length); i++) {
    const d = (x[i] ?? 0) - (y[i] ?? 0);
    if (d !== 0) return d;
  }
  return 0;
}

function readelf(args, file) {
  return execFileSync('readelf', ['-W', ...args, file], { encoding: 'utf8', maxBuffer: 64 << 20 });
}

/** The problems of one binary (an empty list when it passes), and a summary of what it needs. */
export function checkBinary(platform, file) {
  const problems = [];
  const machine = /^\s*Machine:\s*(.+)$/m.exec(readelf(['-h'], file))?.[1].trim();
  if (machine !== MACHINES[platform]) {
    problems.push(`machine is ${machine}, expected ${MACHINES[platform]}`);
  }

  const needed = [...readelf(['-d'], file).matchAll(/\(NEEDED\)\s+Shared library: \[(.+)\]/g)].map(
    (m) => m[1],
  );
  for (const lib of needed) {
    if (!SYSTEM_LIBRARIES.includes(lib) && lib !== LOADERS[platform]) {
      problems.push(`needs the library ${lib}`);
    }
  }

  // The version needs section: "File: libc.so.6 ..." lines, each followed by its "Name: GLIBC_2.x".
  const versions = readelf(['-V'], file);
  const start = versions.indexOf("Version needs section '.gnu.version_r'");
  const needs = start < 0 ? '' : versions.slice(start);
  const required = new Set();
  let library = '';
  for (const line of needs.split('\n')) {
    const fileMatch = /File: (\S+)/.exec(line);
    if (fileMatch) library = fileMatch[1];
    const nameMatch = /Name: (\S+)/.exec(line);
    if (!nameMatch) continue;
    const version = nameMatch[1];
    required.add(version);
    const [, space, number] = /^([A-Z]+)_([0-9.]+)$/.exec(version) ?? [];
    const floor = VERSION_FLOORS[space];
    if (floor === undefined) {
      problems.push(
        `needs ${version} from ${library}, a version namespace the floor does not admit`,
      );
    } else if (compareVersions(number, floor) > 0) {
      problems.push(`needs ${version} from ${library}, newer than ${space}_${floor}`);
    }
  }

  // Dynamic symbols: "Num: Value Size Type Bind Vis Ndx Name[@version (n)]".
  const symtab = readelf(['--dyn-syms'], file);
  for (const line of symtab.split('\n')) {
    const fields = line.trim().split(/\s+/);
    if (fields.length < 8 || fields[6] !== 'UND' || fields[7] === '') continue;
    const [name, version] = fields[7].split('@');
    if (version !== undefined || fields[4] === 'WEAK' || /^(napi|node_api)_/.test(name)) continue;
    problems.push(`leaves ${name} undefined without a version`);
  }

  if (/\]\s+\.symtab\s/.test(readelf(['-S'], file))) problems.push('is not stripped (.symtab)');

  const newest = {};
  for (const v of required) {
    const [space, number] = v.split('_');
    if (!newest[space] || compareVersions(number, newest[space]) > 0) newest[space] = number;
  }
  const summary =
    `needs ${needed.join(', ') || 'no library'}; newest versions: ` +
    (Object.entries(newest)
      .map(([space, number]) => `${space}_${number}`)
      .join(', ') || 'none');
  return { problems, summary };
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const targets =
    process.argv.length > 2
      ? process.argv.slice(2).map((arg) => {
          const at = arg.indexOf('=');
          const platform = arg.slice(0, at);
          if (at < 0 || !MACHINES[platform]) {
            console.error(
              `usage: check-prebuilt.mjs [PLATFORM=FILE ...], PLATFORM one of ${Object.keys(MACHINES).join(', ')}`,
            );
            process.exit(2);
          }
          return [platform, arg.slice(at + 1)];
        })
      : PREBUILT_PLATFORMS.map((p) => [p, path.join(PREBUILDS_DIR, p, 'korvane_sig.node')]);
  let failed = false;
  for (const [platform, file] of targets) {
    let result;
    try {
      result = platform.startsWith('win32-')
        ? checkWindowsBinary(file)
        : checkBinary(platform, file);
    } catch (err) {
      result = { problems: [`cannot be read: ${err.message.split('\n')[0]}`], summary: '' };
    }
    const verdict = result.problems.length === 0 ? 'ok' : 'FAILS';
    console.log(`${platform} ${path.relative(process.cwd(), file)}: ${verdict}; ${result.summary}`);
    for (const problem of result.problems) console.log(`  - ${problem}`);
    failed ||= result.problems.length > 0;
  }
  process.exit(failed ? 1 : 0);
}
