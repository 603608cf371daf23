// Compares two folders of built files byte for byte, every file at any depth, whatever it is (the
// prebuilt binaries of two builds: scripts/ci/test-reproducible.sh, and a user's rebuild of a
// release). Each file that differs is named with the first offset where it does, and for an ELF
// file the sections whose bytes differ (from readelf, which reads ELF files of any architecture).
//
//   node scripts/release/compare-builds.mjs DIR_A DIR_B
//
// Exits 0 if both hold the same files with the same bytes, 1 if not, or if they hold no file.

import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

/** The files under `dir`, as sorted relative paths with '/' separators. */
function filesUnder(dir, rel = '') {
  return fs
    .readdirSync(path.join(dir, rel), { withFileTypes: true })
    .map((entry) => (rel ? `${rel}/${entry.name}` : entry.name))
    .sort()
    .flatMap((name) =>
      fs.statSync(path.join(dir, name)).isDirectory() ? filesUnder(dir, name) : [name],
    );
}

/** The sections of an ELF file as { name, offset, size }, or null if readelf cannot read it. */
function elfSections(file) {
  let out;
  try {
    out = execFileSync('readelf', ['-W', '-S', file], {
      encoding: 'utf8',
      stdio: ['ignore', 'pipe', 'ignore'],
    });
  } catch {
    return null;
  }
  // "  [Nr] Name Type Address Off Size ES Flg Lk Inf Al"
  const sections = [];
  for (const m of out.matchAll(
    /^\s*\[\s*\d+\]\s+(\S+)\s+(\S+)\s+[0-9a-f]+\s+([0-9a-f]+)\s+([0-9a-f]+)/gm,
  )) {
    if (m[2] === 'NOBITS' || m[2] === 'NULL') continue;
    sections.push({ name: m[1], offset: parseInt(m[3], 16), size: parseInt(m[4], 16) });
  }
  return sections;
}

/** Why two ELF files differ, section by section, or '' when they are not both ELF files. */
function sectionHint(fileA, a, fileB, b) {
  const [sa, sb] = [elfSections(fileA), elfSections(fileB)];
  if (!sa || !sb) return '';
  const byName = new Map(sb.map((s) => [s.name, s]));
  const differing = [];
  for (const s of sa) {
    const t = byName.get(s.name);
    byName.delete(s.name);
    if (!t) differing.push(`${s.name} (only in the first)`);
    else if (s.size !== t.size) differing.push(`${s.name} (${s.size} and ${t.size} bytes)`);
    else if (
      !a.subarray(s.offset, s.offset + s.size).equals(b.subarray(t.offset, t.offset + t.size))
    ) {
      differing.push(s.name);
    }
  }
  for (const name of byName.keys()) differing.push(`${name} (only in the second)`);
  return differing.length > 0
    ? `; sections that differ: ${differing.join(', ')}`
    : '; every section is the same (the bytes outside them differ)';
}

/** The differences between two folders, as messages; an empty list when they are identical. */
export function compareBuilds(dirA, dirB) {
  const isFolder = (dir) => fs.statSync(dir, { throwIfNoEntry: false })?.isDirectory();
  const notFolders = [dirA, dirB].filter((dir) => !isFolder(dir));
  if (notFolders.length > 0) return notFolders.map((dir) => `${dir} is not a folder`);
  const [listA, listB] = [filesUnder(dirA), filesUnder(dirB)];
  if (listA.length === 0 && listB.length === 0) return [`neither ${dirA} nor ${dirB} holds a file`];
  const inB = new Set(listB);
  const problems = [];
  for (const name of listA) {
    if (!inB.has(name)) {
      problems.push(`${name}: only in ${dirA}`);
      continue;
    }
    inB.delete(name);
    const [fileA, fileB] = [path.join(dirA, name), path.join(dirB, name)];
    const [a, b] = [fs.readFileSync(fileA), fs.readFileSync(fileB)];
    if (a.equals(b)) continue;
    let at = 0;
    while (at < a.length && at < b.length && a[at] === b[at]) at++;
    const sizes =
      a.length === b.length ? `${a.length} bytes each` : `${a.length} and ${b.length} bytes`;
    const hint = sectionHint(fileA, a, fileB, b);
    problems.push(`${name}: differs from offset ${at} (0x${at.toString(16)}; ${sizes})${hint}`);
  }
  for (const name of inB) problems.push(`${name}: only in ${dirB}`);
  return problems;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const [dirA, dirB] = process.argv.slice(2);
  if (!dirA || !dirB || process.argv.length !== 4) {
    console.error('usage: compare-builds.mjs DIR_A DIR_B');
    process.exit(2);
  }
  const problems = compareBuilds(dirA, dirB);
  if (problems.length > 0) {
    console.error(`compare-builds: ${dirA} and ${dirB} differ:`);
    for (const problem of problems) console.error(`  - ${problem}`);
    process.exit(1);
  }
  const files = filesUnder(dirA);
  console.log(
    `compare-builds: ${files.length} files identical in ${dirA} and ${dirB}: ${files.join(', ')}`,
  );
}
