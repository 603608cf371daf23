// Which build the package loads, and what it says when it cannot load the one asked for: copies of
// the installed package's layout in temporary folders, each loaded in a child process. The real
// installs (npm, pnpm, yarn, from the packed tarball) are in scripts/ci/test-pack.sh.
import assert from 'node:assert/strict';
import { execFile, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

const require = createRequire(import.meta.url);
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const { digest, recordChecked } = require('../scripts/install/known-answer.cjs');

// The loader as users run it: the release build, no sanitizer runtime, no runtime forced.
const addonPath = path.join(root, 'build', 'Release', 'korvane_sig.node');
for (const name of [
  'LD_PRELOAD',
  'KORVANE_SIG_TEST_ADDON',
  'KORVANE_SIG_TEST_SANITIZED',
  'KORVANE_SIG_RUNTIME',
]) {
  delete process.env[name];
}
const platform = `${process.platform}-${process.arch}`;
const BUILT = 'build/Release/korvane_sig.node';
const PREBUILT = `prebuilds/${platform}/korvane_sig.node`;
const wasmBuilt = fs.existsSync(path.join(root, 'wasm', 'korvane_sig.wasm'));
const NO_WASM = 'no WebAssembly build: run `bash scripts/release/build-wasm.sh`';

function tempDir(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'korvane-sig-loader-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

/** The files of the installed package that loading uses, copied into a new folder. */
function packageCopy(t) {
  const pkg = path.join(tempDir(t), 'korvane-sig');
  for (const rel of [
    'index.js',
    'index.mjs',
    'package.json',
    'wasm.js',
    'scripts/install',
    ...(wasmBuilt ? ['wasm'] : []),
  ]) {
    fs.cpSync(path.join(root, rel), path.join(pkg, rel), { recursive: true });
  }
  return pkg;
}

function place(pkg, rel, bytes) {
  fs.mkdirSync(path.dirname(path.join(pkg, rel)), { recursive: true });
  fs.writeFileSync(path.join(pkg, rel), bytes);
}

// What an earlier source build that broke off can leave: the start of a real binary, which kills
// the process that loads it (SIGBUS).
const truncated = () => fs.readFileSync(addonPath).subarray(0, 4096);

// The real add-on marked as built for another architecture (arm64 here, x64 on arm64).
function otherArch() {
  const bytes = Buffer.from(fs.readFileSync(addonPath));
  bytes.writeUInt16LE(process.arch === 'arm64' ? 62 : 183, 18);
  return bytes;
}

/** Records `rel` as packed: a prebuilt binary as the packed package vouches for it. */
function recordPacked(pkg, rel) {
  place(pkg, 'prebuilds/checked.json', JSON.stringify({ [rel]: digest(path.join(pkg, rel)) }));
}

// Loads the package in a new process: which build it took, which binary, and whether it verifies.
const probe = `
  const bls = require(process.argv[1]);
  const sk = bls.SecretKey.fromKeygen(new Uint8Array(32).fill(1));
  const msg = Uint8Array.of(1);
  const loaded = Object.keys(require.cache).filter((f) => f.endsWith('.node'));
  console.log(JSON.stringify({
    runtime: bls.runtime,
    loaded: loaded.map((f) => require('node:path').relative(process.argv[1], f).split('\\\\').join('/')),
    verified: bls.verify(msg, sk.toPublicKey(), sk.sign(msg)),
  }));
`;

async function load(pkg, env = {}) {
  try {
    const { stdout, stderr } = await promisify(execFile)(process.execPath, ['-e', probe, pkg], {
      env: { ...process.env, ...env },
      timeout: 120_000,
    });
    return { status: 0, result: JSON.parse(stdout), stderr };
  } catch (err) {
    return { status: err.code, stderr: err.stderr };
  }
}

const SKIPPED =
  /KORVANE_SIG_NATIVE_SKIPPED.*the native add-on was skipped, using the WebAssembly build: (.*)/;

test('the loader picks a checked native add-on, else the wasm build', {
  skip: !wasmBuilt && NO_WASM,
}, async (t) => {
  const cases = [
    // [name, set-up, runtime, binary loaded, why native was skipped (a warning) or null]
    [
      'a recorded build from source before the prebuilt binary',
      (pkg) => {
        place(pkg, BUILT, fs.readFileSync(addonPath));
        recordChecked(pkg, BUILT);
        place(pkg, PREBUILT, fs.readFileSync(addonPath));
      },
      'native',
      BUILT,
      null,
    ],
    [
      'a packed prebuilt binary beside a broken earlier build',
      (pkg) => {
        place(pkg, BUILT, truncated());
        place(pkg, PREBUILT, fs.readFileSync(addonPath));
        recordPacked(pkg, PREBUILT);
      },
      'native',
      PREBUILT,
      null,
    ],
    [
      'an unrecorded build that passes its check in a child',
      (pkg) => place(pkg, BUILT, fs.readFileSync(addonPath)),
      'native',
      BUILT,
      null,
    ],
    [
      'a prebuilt binary changed since it was packed',
      (pkg) => {
        place(pkg, PREBUILT, fs.readFileSync(addonPath));
        recordPacked(pkg, PREBUILT);
        place(pkg, PREBUILT, truncated());
      },
      'wasm',
      null,
      new RegExp(
        `${PREBUILT} failed its known-answer check here \\(it was killed by SIG(BUS|SEGV)\\)`,
      ),
    ],
    [
      'a packed prebuilt binary for another architecture',
      (pkg) => {
        place(pkg, PREBUILT, otherArch());
        recordPacked(pkg, PREBUILT);
      },
      'wasm',
      null,
      new RegExp(
        `${PREBUILT} does not load here \\(it is built for ${process.arch === 'arm64' ? 'x64' : 'arm64'}, and this process runs on ${process.arch}\\)`,
      ),
    ],
    ['no native add-on at all: quietly wasm', () => {}, 'wasm', null, null],
  ];
  const results = await Promise.all(
    cases.map(async ([, setUp]) => {
      const pkg = packageCopy(t);
      setUp(pkg);
      return load(pkg);
    }),
  );
  cases.forEach(([name, , runtime, binary, skipped], i) => {
    const { status, result, stderr } = results[i];
    assert.equal(status, 0, `${name}: ${stderr}`);
    assert.deepEqual(
      result,
      { runtime, loaded: binary ? [binary] : [], verified: true },
      `${name}: ${stderr}`,
    );
    const warning = SKIPPED.exec(stderr);
    if (skipped === null) assert.equal(warning, null, `${name}: ${stderr}`);
    else assert.match(warning?.[1] ?? '', skipped, `${name}: ${stderr}`);
  });
});

test('a build that passed its check in a child is recorded, and one that failed is not', async (t) => {
  const pkg = packageCopy(t);
  place(pkg, BUILT, fs.readFileSync(addonPath));
  const record = () => JSON.parse(fs.readFileSync(path.join(pkg, 'checked-addon.json'), 'utf8'));
  assert.equal((await load(pkg, { KORVANE_SIG_RUNTIME: 'native' })).status, 0);
  assert.deepEqual(record(), { [BUILT]: digest(addonPath) });

  // Replaced after its check: checked again, refused, and the record no longer vouches for it.
  place(pkg, BUILT, truncated());
  const changed = await load(pkg, { KORVANE_SIG_RUNTIME: 'native' });
  assert.equal(changed.status, 1);
  assert.match(
    changed.stderr,
    new RegExp(
      `KORVANE_SIG_RUNTIME=native, but no native add-on loads here: ${BUILT} failed its known-answer check here \\(it was killed by SIG`,
    ),
  );
  assert.deepEqual(record(), { [BUILT]: digest(addonPath) });
});

test('KORVANE_SIG_RUNTIME allows one build, and names the cause when it cannot load', {
  skip: !wasmBuilt && NO_WASM,
}, async (t) => {
  const good = packageCopy(t);
  place(good, PREBUILT, fs.readFileSync(addonPath));
  recordPacked(good, PREBUILT);
  const wrongArch = packageCopy(t);
  place(wrongArch, PREBUILT, otherArch());
  const none = packageCopy(t);

  const refusals = [
    [
      none,
      'native',
      `no native add-on ships for ${platform} and none was built here: \`npx korvane-sig build\` builds one`,
    ],
    [wrongArch, 'native', `${PREBUILT} failed its known-answer check here (it is built for`],
    [good, 'Native', 'KORVANE_SIG_RUNTIME is "Native"; it may be native or wasm, or unset'],
    [good, 'auto', 'KORVANE_SIG_RUNTIME is "auto"; it may be native or wasm'],
  ];
  const [wasm, native, ...refused] = await Promise.all([
    load(good, { KORVANE_SIG_RUNTIME: 'wasm' }),
    load(good, { KORVANE_SIG_RUNTIME: ' native ' }),
    ...refusals.map(([pkg, value]) => load(pkg, { KORVANE_SIG_RUNTIME: value })),
  ]);
  assert.deepEqual(wasm.result, { runtime: 'wasm', loaded: [], verified: true }, wasm.stderr);
  assert.deepEqual(native.result, { runtime: 'native', loaded: [PREBUILT], verified: true });
  refusals.forEach(([, value, message], i) => {
    assert.equal(refused[i].status, 1, value);
    assert.ok(refused[i].stderr.includes(`korvane-sig: `), refused[i].stderr);
    assert.ok(refused[i].stderr.includes(message), `${value}: ${refused[i].stderr}`);
  });
});

// A C compiler makes the binary that ends the process while it loads; the suite runs where there
// is none too (scripts/ci/test-node-matrix.sh).
const cc = ['cc', 'gcc', 'clang'].find((c) => spawnSync(c, ['--version']).status === 0);

test('a binary that ends the process while it loads is refused', {
  skip: (!cc && 'no C compiler') || (!wasmBuilt && NO_WASM),
}, async (t) => {
  const pkg = packageCopy(t);
  const source = path.join(path.dirname(pkg), 'exits.c');
  // _exit: exit would run the handlers of a Node.js in the middle of loading, which aborts.
  fs.writeFileSync(
    source,
    '#include <unistd.h>\n__attribute__((constructor)) static void quit(void) { _exit(0); }\n',
  );
  fs.mkdirSync(path.dirname(path.join(pkg, BUILT)), { recursive: true });
  const compiled = spawnSync(cc, ['-shared', '-fPIC', '-o', path.join(pkg, BUILT), source], {
    encoding: 'utf8',
  });
  assert.equal(compiled.status, 0, compiled.stderr);
  const r = await load(pkg);
  assert.equal(r.result?.runtime, 'wasm', r.stderr);
  assert.match(
    SKIPPED.exec(r.stderr)?.[1] ?? '',
    /known-answer check here \(the process ended with status 0 before the checks were done\)/,
  );
});

test('a binary that needs a newer glibc is named as such', {
  skip: (!cc && 'no C compiler') || process.platform !== 'linux',
}, async (t) => {
  // A stand-in C library whose one symbol has the version GLIBC_2.99, which no system has, linked
  // into the binary under the C library's name: the loader of this process then refuses it.
  const pkg = packageCopy(t);
  const dir = path.dirname(pkg);
  const build = (args) => {
    const r = spawnSync(cc, ['-shared', '-fPIC', ...args], { cwd: dir, encoding: 'utf8' });
    assert.equal(r.status, 0, r.stderr);
  };
  fs.writeFileSync(path.join(dir, 'stub.c'), 'void korvane_probe(void) {}\n');
  fs.writeFileSync(path.join(dir, 'stub.map'), 'GLIBC_2.99 { global: korvane_probe; };\n');
  fs.writeFileSync(
    path.join(dir, 'uses.c'),
    'void korvane_probe(void);\nvoid use(void) { korvane_probe(); }\n',
  );
  build(['-o', 'libc.so.6', '-Wl,-soname,libc.so.6', '-Wl,--version-script=stub.map', 'stub.c']);
  fs.mkdirSync(path.dirname(path.join(pkg, PREBUILT)), { recursive: true });
  build(['-o', path.join(pkg, PREBUILT), 'uses.c', './libc.so.6']);
  recordPacked(pkg, PREBUILT);
  const glibc = process.report.getReport().header.glibcVersionRuntime;
  const r = await load(pkg, { KORVANE_SIG_RUNTIME: 'native' });
  assert.equal(r.status, 1);
  assert.ok(
    r.stderr.includes(
      `${PREBUILT} does not load here (it needs glibc 2.31 or newer (GLIBC_2.99 was not found), and this system has glibc ${glibc}: `,
    ),
    r.stderr,
  );
});

test('the ES module entry has the same runtime export', {
  skip: !wasmBuilt && NO_WASM,
}, async (t) => {
  const pkg = packageCopy(t);
  const script = `import('${path.join(pkg, 'index.mjs')}').then((m) => console.log(m.runtime, m.default.runtime));`;
  const r = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8' });
  assert.equal(r.stdout, 'wasm wasm\n', r.stderr);
});

test('a bundle that inlined the loader says to mark the package as external', (t) => {
  const out = path.join(tempDir(t), 'bundle.cjs');
  const esbuild = path.join(root, 'node_modules', '.bin', 'esbuild');
  const bundled = spawnSync(
    esbuild,
    [
      path.join(root, 'index.js'),
      '--bundle',
      '--platform=node',
      '--log-level=error',
      `--outfile=${out}`,
    ],
    { encoding: 'utf8' },
  );
  assert.equal(bundled.status, 0, bundled.stderr);
  for (const env of [{}, { KORVANE_SIG_RUNTIME: 'native' }]) {
    const r = spawnSync(process.execPath, [out], {
      encoding: 'utf8',
      env: { ...process.env, ...env },
    });
    assert.equal(r.status, 1);
    assert.match(
      r.stderr,
      /korvane-sig: .*its files are not beside its loader .*mark korvane-sig as external/,
    );
  }
});
