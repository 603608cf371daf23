// Runs before the package is packed: the tarball must carry, in deps/source.tar.gz, our sources and
// the checksum-verified blst sources, so that an installed package never fetches anything, and a
// prebuilt binary for every platform in PREBUILT_PLATFORMS made from exactly the sources being
// packed (`npm run build:prebuilt`).

import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { SOURCE_ARCHIVE, SOURCE_ARCHIVE_ENTRIES } from '../install/blst-files.mjs';
import { fetchBlst } from '../dev/fetch-blst.mjs';
import { DIGEST_FILE, PREBUILDS_DIR, PREBUILT_PLATFORMS, sourceDigest } from './source-digest.mjs';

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
  .filter((e) => e !== 'SOURCES' && !PREBUILT_PLATFORMS.includes(e));
if (extra.length > 0)
  fail(`prebuilds/ holds ${extra.join(', ')}, which is not a platform we build`);
