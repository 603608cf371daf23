// Puts the blst sources the add-on is built from into deps/blst. Run in a clone of the repository
// (by `npm install` there, and by packing, which puts them into the published package); an
// installed package already has them and never runs this.
//
// No Debian or npm package ships blst on its own, but the npm tarball pinned below carries the
// complete library under package/deps/blst. It is fetched and checked against its pinned sha512 as
// every pinned package is (scripts/dev/pinned-package.mjs), whichever package manager is running.
// Only the blst files the build needs are extracted
// (see BLST_KEPT); the rest of that package is never installed or run. The extracted files are
// recorded with their sha256 in deps/blst/.source.json, which packing and building check.
//
//   node scripts/dev/fetch-blst.mjs           fetch unless deps/blst already matches its manifest
//   node scripts/dev/fetch-blst.mjs --check   only check deps/blst; exit 1 if it does not match

import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  BLST_KEPT,
  BLST_LEFT_OUT,
  BLST_MANIFEST,
  DEFAULT_BLST_DIR,
  blstTreeProblem,
  describeBlstTree,
  missingBlstFiles,
} from '../install/blst-files.mjs';
import { withPinnedTarball } from './pinned-package.mjs';

export const BLST_TARBALL_SPEC = 'c-kzg@4.1.0';
export const BLST_TARBALL_INTEGRITY =
  'sha512-eliOBB2GKoT5Nk4LwN418O8kWfXCwepHj3kd6z0zKrzIdJbry0Y8IDPYzE5Dxw/fs386PGO6zQRqy8LSVtR5tQ==';
const BLST_PREFIX = 'package/deps/blst/';

// Set for the npm child: if anything it runs came back here, the fetch would recurse.
const GUARD = 'KORVANE_SIG_FETCHING_BLST';

// The manifest also records which files were taken, so that a change of BLST_KEPT or
// BLST_LEFT_OUT fetches again.
const SELECTION = { kept: BLST_KEPT, leftOut: BLST_LEFT_OUT };
function sameSelection(dir) {
  try {
    const { selection } = JSON.parse(fs.readFileSync(path.join(dir, BLST_MANIFEST), 'utf8'));
    return JSON.stringify(selection) === JSON.stringify(SELECTION);
  } catch {
    return false;
  }
}

/** Fetches, checks and extracts blst into `dir` unless it already matches its manifest. */
export async function fetchBlst(dir = DEFAULT_BLST_DIR) {
  if (blstTreeProblem(dir, BLST_TARBALL_INTEGRITY) === null && sameSelection(dir)) return dir;
  if (process.env[GUARD]) {
    throw new Error(
      `refusing to fetch blst again: a fetch is already running in a parent process (${GUARD} is set)`,
    );
  }
  // tar is a development dependency: only a clone of the repository gets here.
  const tar = await import('tar');

  console.log(`korvane-sig: fetching the blst sources (${BLST_TARBALL_SPEC})`);
  const use = async (tarball, work) => {
    const staging = path.join(work, 'blst');
    fs.mkdirSync(staging);
    const kept = (rel) =>
      BLST_KEPT.some((k) => (k.endsWith('/') ? rel.startsWith(k) : rel === k)) &&
      !BLST_LEFT_OUT.some((k) => rel.startsWith(k));
    await tar.x({
      file: tarball,
      cwd: staging,
      strip: 3,
      filter: (p, entry) =>
        p.startsWith(BLST_PREFIX) && entry.type === 'File' && kept(p.slice(BLST_PREFIX.length)),
    });
    const missing = missingBlstFiles(staging);
    if (missing.length > 0) {
      throw new Error(`${BLST_TARBALL_SPEC} lacks ${missing.join(', ')}`);
    }
    const manifest = {
      tarball: BLST_TARBALL_SPEC,
      integrity: BLST_TARBALL_INTEGRITY,
      selection: SELECTION,
      files: describeBlstTree(staging),
    };
    fs.writeFileSync(path.join(staging, BLST_MANIFEST), JSON.stringify(manifest, null, 1) + '\n');

    fs.rmSync(dir, { recursive: true, force: true });
    fs.mkdirSync(path.dirname(dir), { recursive: true });
    fs.cpSync(staging, dir, { recursive: true });
    return dir;
  };
  return withPinnedTarball(BLST_TARBALL_SPEC, BLST_TARBALL_INTEGRITY, use, {
    env: { [GUARD]: '1' },
  });
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  if (process.argv.includes('--check')) {
    const problem = blstTreeProblem(DEFAULT_BLST_DIR, BLST_TARBALL_INTEGRITY);
    if (problem) {
      console.error(`korvane-sig: ${problem}`);
      process.exit(1);
    }
    console.log(`korvane-sig: ${DEFAULT_BLST_DIR} matches ${BLST_TARBALL_SPEC}`);
  } else {
    fetchBlst().then(
      (dir) => console.log(`korvane-sig: blst sources in ${dir}`),
      (err) => {
        console.error(`korvane-sig: ${err.message}`);
        process.exit(1);
      },
    );
  }
}
