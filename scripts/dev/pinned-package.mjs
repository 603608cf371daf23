// Packages from the npm registry pinned by their sha512: each is fetched as a tarball with npm's
// own client into a temporary folder outside this package, and checked against its pinned
// integrity before a single file of it is used.
//
//   node scripts/dev/pinned-package.mjs NAME@VERSION INTEGRITY DIR
//       unpacks the package into DIR (its package/ folder, as DIR itself), unless DIR holds it
//       already (DIR/.complete); prints DIR
//
// tar is a development dependency: only a clone of the repository uses this.

import { createHash } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');

function integrityOf(file) {
  return 'sha512-' + createHash('sha512').update(fs.readFileSync(file)).digest('base64');
}

function inside(dir, parent) {
  const rel = path.relative(parent, dir);
  return rel === '' || (!rel.startsWith('..') && !path.isAbsolute(rel));
}

// A scratch folder that is not inside this package, even when the package manager points TMPDIR
// into it.
function scratchFolder() {
  const bases = [os.tmpdir(), process.platform === 'win32' ? undefined : '/tmp', os.homedir()];
  const base = bases.find(
    (b) => b && fs.existsSync(b) && !inside(fs.realpathSync(b), fs.realpathSync(root)),
  );
  if (base === undefined) throw new Error('found no temporary folder outside the package');
  return fs.mkdtempSync(path.join(base, 'korvane-sig-pinned-'));
}

// npm itself, never the package manager that runs us: `pnpm pack` or `yarn pack` would pack the
// current package instead of fetching the named one. Settings that another manager put into the
// environment for itself are not passed on, so npm reads the user's own configuration.
function npmPack(spec, work, extraEnv) {
  const env = { ...process.env, ...extraEnv };
  const runByNpm = /npm-cli\.c?js$/.test(process.env.npm_execpath || '');
  if (!runByNpm) {
    for (const name of Object.keys(env)) {
      if (/^npm_(config|package|lifecycle)_/i.test(name) || name === 'npm_execpath')
        delete env[name];
    }
  }
  const npm = process.platform === 'win32' ? 'npm.cmd' : 'npm';
  let out;
  try {
    out = execFileSync(
      npm,
      ['pack', spec, '--json', '--silent', '--ignore-scripts', '--pack-destination', work],
      { cwd: work, env, encoding: 'utf8', shell: process.platform === 'win32' },
    );
  } catch (err) {
    if (err.code === 'ENOENT') throw new Error(`fetching ${spec} needs npm, which is not on PATH`);
    throw err;
  }
  // npm 11 prints a list of packed packages; npm 12 an object keyed by their names.
  const parsed = JSON.parse(out);
  const [{ filename }] = Array.isArray(parsed) ? parsed : Object.values(parsed);
  return path.join(work, path.basename(filename));
}

/**
 * Fetches `spec`, checks it against `integrity`, and calls `use(tarball, work)` with the checked
 * tarball and the scratch folder it lies in, which is removed afterwards. `env` is added to the
 * environment of npm. Resolves to what `use` resolves to.
 */
export async function withPinnedTarball(spec, integrity, use, { env = {} } = {}) {
  const work = scratchFolder();
  try {
    const tarball = npmPack(spec, work, env);
    const actual = integrityOf(tarball);
    if (actual !== integrity) {
      throw new Error(
        `${spec} does not match its pinned integrity (expected ${integrity}, got ${actual}); ` +
          'refusing to use it',
      );
    }
    return await use(tarball, work);
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
}

/** Unpacks the checked package `spec` into `dir` (once); resolves to `dir`. */
export async function unpackPinned(spec, integrity, dir) {
  if (fs.existsSync(path.join(dir, '.complete'))) return dir;
  const tar = await import('tar');
  return withPinnedTarball(spec, integrity, async (tarball, work) => {
    const staging = path.join(work, 'unpacked');
    fs.mkdirSync(staging);
    await tar.x({ file: tarball, cwd: staging, strip: 1 });
    fs.writeFileSync(path.join(staging, '.complete'), '');
    fs.rmSync(dir, { recursive: true, force: true });
    fs.mkdirSync(path.dirname(dir), { recursive: true });
    fs.cpSync(staging, dir, { recursive: true, verbatimSymlinks: true });
    return dir;
  });
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const [spec, integrity, dir] = process.argv.slice(2);
  if (process.argv.length !== 5 || !/^sha512-/.test(integrity)) {
    console.error('usage: node scripts/dev/pinned-package.mjs NAME@VERSION sha512-... DIR');
    process.exit(2);
  }
  unpackPinned(spec, integrity, path.resolve(dir)).then(
    (unpacked) => console.log(unpacked),
    (err) => {
      console.error(`pinned-package: ${err.message}`);
      process.exit(1);
    },
  );
}
