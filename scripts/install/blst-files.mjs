// Which blst files the add-on is built from, and the check that a deps/blst tree holds exactly the
// files that were extracted from the pinned, checksum-verified tarball (scripts/dev/fetch-blst.mjs).
// Needs nothing outside Node.js: an installed package uses it to check its own copy before a build.

import { createHash } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
export const DEFAULT_BLST_DIR = path.join(root, 'deps', 'blst');

/** The files the build compiles and includes; a tree without them is not a blst source tree. */
export const BLST_REQUIRED_FILES = [
  'src/server.c',
  'build/assembly.S',
  'bindings/blst.h',
  'bindings/blst_aux.h',
];

/**
 * What is taken from the tarball into deps/blst (and so into the published package): the library's
 * C sources, its assembly for ELF, Mach-O and COFF targets (COFF: Windows with MinGW GCC or clang,
 * which the win32-x64 prebuilt binary and a source build on Windows use; blst's C-only path does
 * not build for x86-64), the two headers, and its licence. The other language bindings, the
 * assembly for Microsoft's assembler and the scripts that generate the assembly are left out.
 */
export const BLST_KEPT = [
  'LICENSE',
  'README.md',
  'src/',
  'build/assembly.S',
  'build/elf/',
  'build/mach-o/',
  'build/coff/',
  'bindings/blst.h',
  'bindings/blst_aux.h',
];

/** Inside the kept folders: the perl scripts from which build/ was generated. */
export const BLST_LEFT_OUT = ['src/asm/'];

/**
 * The published package carries what a build from source needs (CMakeLists.txt, src/,
 * deps/node-api/ and deps/blst/) as this one archive, which a source build unpacks in place: an
 * install then writes a few files instead of a hundred and fifty, which is most of what it would
 * otherwise cost.
 */
export const SOURCE_ARCHIVE = path.join(root, 'deps', 'source.tar.gz');
export const SOURCE_ARCHIVE_ENTRIES = ['CMakeLists.txt', 'src', 'deps/node-api', 'deps/blst'];

/** Written beside the sources: the tarball they came from and the sha256 of every file. */
export const BLST_MANIFEST = '.source.json';

export function missingBlstFiles(dir) {
  return BLST_REQUIRED_FILES.filter((f) => !fs.existsSync(path.join(dir, f)));
}

function listFiles(dir, prefix = '') {
  const names = [];
  for (const entry of fs.readdirSync(path.join(dir, prefix), { withFileTypes: true })) {
    const rel = prefix ? `${prefix}/${entry.name}` : entry.name;
    if (entry.isDirectory()) names.push(...listFiles(dir, rel));
    else names.push(rel);
  }
  return names;
}

function sha256File(file) {
  return createHash('sha256').update(fs.readFileSync(file)).digest('hex');
}

/** The manifest of a tree as it is now (every file but the manifest itself). */
export function describeBlstTree(dir) {
  const files = {};
  for (const rel of listFiles(dir).sort()) {
    if (rel !== BLST_MANIFEST) files[rel] = sha256File(path.join(dir, rel));
  }
  return files;
}

/**
 * Checks `dir` against its manifest. Returns null when every listed file is there unchanged and no
 * other file was added; otherwise says what differs. `integrity`, when given, must be the tarball
 * the manifest names.
 */
export function blstTreeProblem(dir, integrity) {
  const manifestFile = path.join(dir, BLST_MANIFEST);
  if (!fs.existsSync(manifestFile)) return `${dir} has no ${BLST_MANIFEST}`;
  let manifest;
  try {
    manifest = JSON.parse(fs.readFileSync(manifestFile, 'utf8'));
  } catch (err) {
    return `${manifestFile} does not parse: ${err.message}`;
  }
  if (integrity !== undefined && manifest.integrity !== integrity) {
    return `${dir} came from ${manifest.integrity}, not the pinned ${integrity}`;
  }
  const expected = manifest.files ?? {};
  const actual = describeBlstTree(dir);
  const changed = Object.keys(expected).filter((f) => actual[f] !== expected[f]);
  const added = Object.keys(actual).filter((f) => !(f in expected));
  if (changed.length + added.length === 0 && Object.keys(expected).length > 0) return null;
  const list = (names) => names.slice(0, 3).join(', ') + (names.length > 3 ? ', …' : '');
  const parts = [];
  if (changed.length) parts.push(`${changed.length} missing or changed (${list(changed)})`);
  if (added.length) parts.push(`${added.length} not in the manifest (${list(added)})`);
  return `${dir} does not match its manifest: ${parts.join('; ') || 'it lists no files'}`;
}
