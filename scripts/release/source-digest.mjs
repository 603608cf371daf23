// One sha256 over everything a built add-on is made from: our sources, the build description (with
// the toolchain files of the prebuilt binaries), the Node-API headers and the blst manifest. The
// prebuilt binaries record the digest they were built from (prebuilds/SOURCES), and packing
// refuses binaries whose digest is not the current one.

import { createHash } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
export const PREBUILDS_DIR = path.join(root, 'prebuilds');
export const DIGEST_FILE = path.join(PREBUILDS_DIR, 'SOURCES');

/** The platforms a published package carries a prebuilt binary for. */
export const PREBUILT_PLATFORMS = ['linux-x64', 'linux-arm64', 'win32-x64'];

function filesUnder(rel) {
  const full = path.join(root, rel);
  if (!fs.statSync(full).isDirectory()) return [rel];
  return fs
    .readdirSync(full)
    .sort()
    .flatMap((name) => filesUnder(path.join(rel, name)));
}

export function sourceDigest() {
  const hash = createHash('sha256');
  for (const rel of [
    'CMakeLists.txt',
    'CMakePresets.json',
    'cmake',
    'src',
    'deps/node-api/include',
    'deps/blst/.source.json',
  ]) {
    for (const file of filesUnder(rel)) {
      const bytes = fs.readFileSync(path.join(root, file));
      hash.update(`${file.split(path.sep).join('/')}\0${bytes.length}\0`).update(bytes);
    }
  }
  return hash.digest('hex');
}
