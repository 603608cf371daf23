// Runs before the package is packed: the tarball must carry, in deps/source.tar.gz, our sources and
// the checksum-verified blst sources, so that an installed package never fetches anything; a
// prebuilt binary for every platform in PREBUILT_PLATFORMS and the WebAssembly build, each made
// from exactly the sources being packed (`npm run build:prebuilt`, scripts/release/build-wasm.sh).
// The prebuilt binaries are recorded with their sha256 (prebuilds/checked.json), which lets the
// loader use them without checking them again; the one of this machine's platform passes its
// known-answer check first (the others pass theirs in scripts/ci/test-prebuilt.sh).

import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { SOURCE_ARCHIVE, SOURCE_ARCHIVE_ENTRIES } from '../install/blst-files.mjs';
import { fetchBlst } from '../dev/fetch-blst.mjs';
import knownAnswer from '../install/known-answer.cjs';
import {
  DIGEST_FILE,
  PREBUILDS_DIR,
  PREBUILT_PLATFORMS,
  WASM_DIGEST_FILE,
  sourceDigest,
  wasmSourceDigest,
} from './source-digest.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');

function fail(message) {
  console.error(`korvane-sig: cannot pack: ${message}`);
  process.exit(1);
}

try {
  await fetchBlst();
  // tar is a development dependency, there when packing. Entries carry no owner or time, so the
  // archive depends on the sources only.
  const tar = await import('tar');
  fs.rmSync(SOURCE_ARCHIVE, { force: true });
  await tar.c(
    { gzip: true, portable: true, noMtime: true, cwd: root, file: SOURCE_ARCHIVE },
    SOURCE_ARCHIVE_ENTRIES,
  );
} catch (err) {
  fail(`the sources: ${err.message}`);
}

const missing = PREBUILT_PLATFORMS.filter(
  (p) => !fs.existsSync(path.join(PREBUILDS_DIR, p, 'korvane_sig.node')),
);
if (missing.length > 0) {
  fail(`no prebuilt binary for ${missing.join(', ')}; run \`npm run build:prebuilt\` first`);
}
const recorded = fs.existsSync(DIGEST_FILE) ? fs.readFileSync(DIGEST_FILE, 'utf8').trim() : '';
if (recorded !== sourceDigest()) {
  fail(
    'the prebuilt binaries were not built from the current sources; run `npm run build:prebuilt`',
  );
}
const extra = fs
  .readdirSync(PREBUILDS_DIR)
  .filter((e) => !['SOURCES', 'checked.json'].includes(e) && !PREBUILT_PLATFORMS.includes(e));
if (extra.length > 0)
  fail(`prebuilds/ holds ${extra.join(', ')}, which is not a platform we build`);

const wasmFiles = ['korvane_sig.wasm', 'runtime.cjs', 'runtime.mjs', 'LICENSES'];
const wasmMissing = wasmFiles.filter((f) => !fs.existsSync(path.join(root, 'wasm', f)));
if (wasmMissing.length > 0) {
  fail(
    `the WebAssembly build lacks wasm/${wasmMissing.join(', wasm/')}; run \`bash scripts/release/build-wasm.sh\``,
  );
}
const wasmRecorded = fs.existsSync(WASM_DIGEST_FILE)
  ? fs.readFileSync(WASM_DIGEST_FILE, 'utf8').trim()
  : '';
if (wasmRecorded !== wasmSourceDigest()) {
  fail(
    'the WebAssembly build was not made from the current sources; run `bash scripts/release/build-wasm.sh`',
  );
}

const { PACKED, checkInChild, digest } = knownAnswer;
const host = `${process.platform}-${process.arch}`;
if (PREBUILT_PLATFORMS.includes(host)) {
  const failure = checkInChild(path.join(PREBUILDS_DIR, host, 'korvane_sig.node'));
  if (failure !== null)
    fail(`the prebuilt binary for ${host} fails its known-answer check: ${failure}`);
}
const packed = {};
for (const p of PREBUILT_PLATFORMS) {
  packed[`prebuilds/${p}/korvane_sig.node`] = digest(
    path.join(PREBUILDS_DIR, p, 'korvane_sig.node'),
  );
}
fs.writeFileSync(path.join(root, PACKED), `${JSON.stringify(packed, null, 2)}\n`);
