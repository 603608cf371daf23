// One sha256 over everything a built add-on is made from: our sources, the build description (with
// the toolchain files of the prebuilt binaries), the Node-API headers and the blst manifest. The
// prebuilt binaries record the digest they were built from (prebuilds/SOURCES), and packing
// refuses binaries whose digest is not the current one; the WebAssembly build likewise records its
// own (wasm/SOURCES).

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

function digestOf(rels, extra = '') {
  const hash = createHash('sha256').update(extra);
  for (const rel of rels) {
    for (const file of filesUnder(rel)) {
      const bytes = fs.readFileSync(path.join(root, file));
      hash.update(`${file.split(path.sep).join('/')}\0${bytes.length}\0`).update(bytes);
    }
  }
  return hash.digest('hex');
}

export function sourceDigest() {
  return digestOf([
    'CMakeLists.txt',
    'CMakePresets.json',
    'cmake',
    'src',
    'deps/node-api/include',
    'deps/blst/.source.json',
  ]);
}

/** Where the WebAssembly build records the digest of what it was made from. */
export const WASM_DIGEST_FILE = path.join(root, 'wasm', 'SOURCES');

/**
 * The same for the WebAssembly build (scripts/release/build-wasm.sh): our sources, its build
 * script, the blst manifest and the versions of the npm packages it bundles or links.
 */
export function wasmSourceDigest() {
  const versions = ['emnapi', '@emnapi/core', '@emnapi/runtime', 'esbuild'].map((name) => {
    const file = path.join(root, 'node_modules', name, 'package.json');
    return `${name}@${fs.existsSync(file) ? JSON.parse(fs.readFileSync(file, 'utf8')).version : 'missing'}`;
  });
  return digestOf(
    ['src', 'scripts/release/build-wasm.sh', 'deps/blst/.source.json'],
    `${versions.join('\0')}\0`,
  );
}

// `node scripts/release/source-digest.mjs --wasm FILE` writes the WebAssembly build's digest.
if (process.argv[1] === fileURLToPath(import.meta.url) && process.argv[2] === '--wasm') {
  fs.writeFileSync(process.argv[3], `${wasmSourceDigest()}\n`);
}
