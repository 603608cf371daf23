// Builds the prebuilt binaries the package ships (`npm run build:prebuilt`):
// prebuilds/linux-x64/korvane_sig.node and prebuilds/linux-arm64/korvane_sig.node, each linked
// against Debian 11's glibc 2.31 and GCC 10 C++ runtime (cmake/glibc2.31-sysroot.cmake says why),
// and prebuilds/win32-x64/korvane_sig.node, cross-built with MinGW-w64
// (cmake/win32-x64-mingw.cmake); each stripped, checked by scripts/release/check-prebuilt.mjs, and
// then prebuilds/SOURCES is written with the digest of the sources they were built from.
//
// Runs on an x86-64 Debian or Ubuntu machine: x64 with its own gcc/g++, arm64 with
// g++-aarch64-linux-gnu, win32-x64 with g++-mingw-w64-x86-64; the tools that are missing are
// installed with apt-get when this runs as root (scripts/dev/tools.sh). The Debian 11 roots are
// unpacked once into .cache/debian-roots/ (scripts/release/debian-cached-root.sh).
// KORVANE_SIG_WERROR=1 treats warnings in our sources as errors, as in scripts/install/build.mjs.
//
// The same sources give byte-identical binaries in any folder (the flags that see to it are in
// cmake/reproducible.cmake; scripts/ci/test-reproducible.sh builds twice and compares), given
// the same compilers and Debian packages: each build starts from an empty build folder, takes no
// flags from the environment, and SOURCE_DATE_EPOCH, unless set, is the commit's time.

import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { fetchBlst } from '../dev/fetch-blst.mjs';
import { buildJobs, onPath } from '../install/host.mjs';
import { DIGEST_FILE, PREBUILDS_DIR, PREBUILT_PLATFORMS, sourceDigest } from './source-digest.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');

const TARGETS = {
  'linux-x64': {
    debianArch: 'amd64',
    toolchain: 'linux-x64-glibc2.31.cmake',
    tools: ['gcc', 'g++', 'strip'],
  },
  'linux-arm64': {
    debianArch: 'arm64',
    toolchain: 'linux-arm64-glibc2.31.cmake',
    tools: ['aarch64-linux-gnu-gcc', 'aarch64-linux-gnu-g++', 'aarch64-linux-gnu-strip'],
  },
  // No Debian root: MinGW-w64 brings its own Windows headers and libraries.
  'win32-x64': {
    toolchain: 'win32-x64-mingw.cmake',
    tools: [
      'x86_64-w64-mingw32-gcc-posix',
      'x86_64-w64-mingw32-g++-posix',
      'x86_64-w64-mingw32-strip',
      'x86_64-w64-mingw32-dlltool',
      'x86_64-w64-mingw32-objdump',
    ],
  },
};
const SYSROOT_SUITE = 'bullseye';
const SYSROOT_PACKAGES = ['libc6-dev', 'linux-libc-dev', 'libstdc++-10-dev'];

function fail(message) {
  console.error(`korvane-sig prebuild: ${message}`);
  process.exit(1);
}

function run(command, args, options = {}) {
  const result = spawnSync(command, args, { cwd: root, stdio: 'inherit', ...options });
  if (result.error) fail(`${command} could not be started: ${result.error.message}`);
  if (result.status !== 0)
    fail(`${command} ${args[0]} exited with ${result.status ?? result.signal}`);
}

// The Debian root of PACKAGES for ARCH (scripts/release/debian-cached-root.sh); its path.
function debianRoot(suite, arch, packages) {
  const script = path.join(root, 'scripts', 'release', 'debian-cached-root.sh');
  const result = spawnSync(script, [suite, arch, ...packages], {
    encoding: 'utf8',
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  if (result.error) fail(`${script} could not be started: ${result.error.message}`);
  if (result.status !== 0) {
    fail(
      `could not unpack the Debian ${suite} root for ${arch} (${packages.join(' ')}): ` +
        `${path.relative(root, script)} exited with ${result.status ?? result.signal}; its message is above`,
    );
  }
  return result.stdout.trim();
}

if (process.platform !== 'linux' || process.arch !== 'x64') {
  fail(`builds on linux-x64 only (this is ${process.platform}-${process.arch})`);
}
if (Object.keys(TARGETS).join() !== PREBUILT_PLATFORMS.join()) {
  fail(
    `knows how to build ${Object.keys(TARGETS).join(', ')}, but the package ships ${PREBUILT_PLATFORMS.join(', ')}`,
  );
}

// The tools (scripts/dev/tools.sh installs the missing ones as root, and otherwise names them);
// apt-get itself unpacks the Debian roots.
if (!onPath('apt-get')) fail('needs apt-get, which unpacks the Debian 11 roots it builds against');
const tools = [
  'cmake',
  'readelf',
  'dpkg-deb',
  'debian-keyring',
  ...Object.values(TARGETS).flatMap((t) => t.tools),
];
run('bash', [path.join(root, 'scripts', 'dev', 'tools.sh'), ...tools]);

let blstDir;
try {
  blstDir = await fetchBlst();
} catch (err) {
  fail(`could not obtain the blst sources: ${err.message}`);
}

// CMake would add these to the flags of every compile or link; the binaries take only their own.
for (const name of ['CFLAGS', 'CXXFLAGS', 'ASMFLAGS', 'LDFLAGS']) {
  if (process.env[name]) console.log(`korvane-sig prebuild: ignoring ${name}=${process.env[name]}`);
  delete process.env[name];
}
if (!process.env.SOURCE_DATE_EPOCH) {
  const commit = spawnSync('git', ['log', '-1', '--format=%ct'], { cwd: root, encoding: 'utf8' });
  if (commit.status === 0 && /^\d+$/.test(commit.stdout.trim())) {
    process.env.SOURCE_DATE_EPOCH = commit.stdout.trim();
  }
}

// A failed or partial run must not leave a digest that vouches for the binaries, nor the record of
// the packed ones (scripts/release/prepack.mjs writes it).
fs.rmSync(DIGEST_FILE, { force: true });
fs.rmSync(path.join(PREBUILDS_DIR, 'checked.json'), { force: true });

const jobs = buildJobs();
const built = [];
for (const [platform, target] of Object.entries(TARGETS)) {
  const started = Date.now();
  const preset = `prebuilt-${platform.replace('linux-', '')}`;
  const out = path.join(root, `build-${preset}`);
  // Nothing cached by an earlier configure (flags, found tools) carries over.
  fs.rmSync(out, { recursive: true, force: true });
  const env = { ...process.env };
  if (target.debianArch) {
    env.KORVANE_SIG_SYSROOT = debianRoot(SYSROOT_SUITE, target.debianArch, SYSROOT_PACKAGES);
  }
  run(
    'cmake',
    [
      '-S',
      root,
      '--preset',
      preset,
      `-DCMAKE_TOOLCHAIN_FILE=${path.join(root, 'cmake', target.toolchain)}`,
      `-DBLST_SRC_DIR=${blstDir}`,
      `-DKORVANE_SIG_WERROR=${process.env.KORVANE_SIG_WERROR ? 'ON' : 'OFF'}`,
    ],
    { env },
  );
  run('cmake', ['--build', out, '--parallel', jobs], { env });
  const compiler = execFileSync(target.tools[1], ['--version'], { encoding: 'utf8' }).split(
    '\n',
  )[0];

  const dest = path.join(PREBUILDS_DIR, platform, 'korvane_sig.node');
  fs.mkdirSync(path.dirname(dest), { recursive: true });
  // strip writes SOURCE_DATE_EPOCH into a PE header's link time; zero keeps the linker's zero.
  run(target.tools[2], ['--strip-all', '-o', dest, path.join(out, 'Release', 'korvane_sig.node')], {
    env: platform.startsWith('win32-') ? { ...env, SOURCE_DATE_EPOCH: '0' } : env,
  });
  built.push(`${platform}=${dest}`);
  const size = (fs.statSync(dest).size / 1024).toFixed(0);
  console.log(
    `korvane-sig prebuild: ${path.relative(root, dest)} (${size} KiB, ${((Date.now() - started) / 1000).toFixed(1)} s; ${compiler})`,
  );
}

run(process.execPath, [path.join(root, 'scripts', 'release', 'check-prebuilt.mjs'), ...built]);
fs.writeFileSync(DIGEST_FILE, `${sourceDigest()}\n`);
console.log(`korvane-sig prebuild: wrote ${path.relative(root, DIGEST_FILE)}`);
