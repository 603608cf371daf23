// The generated pages are what their generators make of today's sources: docs/api/ of the doc
// comments of index.d.ts (typedoc with its Markdown plugin, typedoc.json), docs/performance.md of
// bench/results.json (bench/report.mjs). A page edited by hand, or a source changed without
// regenerating, fails here with the command that regenerates.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { test } from 'node:test';
import { pageFile, performancePage, resultsFile } from '../bench/report.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const REGENERATE = 'run `npm run docs` and commit the result';

/** Every file under `dir`, as sorted paths relative to it. */
function filesUnder(dir) {
  return fs
    .readdirSync(dir, { recursive: true, withFileTypes: true })
    .filter((e) => e.isFile())
    .map((e) =>
      path
        .relative(dir, path.join(e.parentPath ?? e.path, e.name))
        .split(path.sep)
        .join('/'),
    )
    .sort();
}

test('docs/api/ is what typedoc makes of index.d.ts today', (t) => {
  const cli = path.join(root, 'node_modules', 'typedoc', 'bin', 'typedoc');
  assert.ok(fs.existsSync(cli), 'typedoc is not installed: run `npm ci` (it is a devDependency)');
  const out = fs.mkdtempSync(path.join(os.tmpdir(), 'korvane-sig-api-'));
  t.after(() => fs.rmSync(out, { recursive: true, force: true }));
  const run = spawnSync(process.execPath, [cli, '--out', out, '--logLevel', 'Warn'], {
    cwd: root,
    encoding: 'utf8',
    timeout: 120_000,
  });
  assert.equal(run.status, 0, `typedoc failed:\n${run.stdout}${run.stderr}`);

  const committed = path.join(root, 'docs', 'api');
  const want = filesUnder(out);
  assert.ok(want.includes('README.md') && want.length > 20, want.join(', '));
  assert.deepEqual(
    filesUnder(committed),
    want,
    `docs/api/ holds other pages than typedoc makes: ${REGENERATE}`,
  );
  const stale = want.filter(
    (f) =>
      fs.readFileSync(path.join(committed, f), 'utf8') !==
      fs.readFileSync(path.join(out, f), 'utf8'),
  );
  assert.deepEqual(stale, [], `these pages of docs/api/ differ from index.d.ts: ${REGENERATE}`);
});

test('docs/performance.md is what bench/report.mjs makes of bench/results.json', () => {
  const results = JSON.parse(fs.readFileSync(resultsFile, 'utf8'));
  assert.equal(
    fs.readFileSync(pageFile, 'utf8'),
    performancePage(results),
    'docs/performance.md differs from bench/results.json: run `node bench/report.mjs` (npm run bench does it after a run)',
  );
});

test('the performance page shows the figures, the machine and the date of the results it is given', () => {
  const results = JSON.parse(fs.readFileSync(resultsFile, 'utf8'));
  const changed = structuredClone(results);
  Object.assign(changed, {
    cpu: 'Test CPU 9000',
    processors: 3,
    node: 'v99.0.0',
    date: '2030-01-02T03:04:05.000Z',
  });
  changed.results.sign.ours = 1.2346;
  changed.badSetFinder.byBadCount['1'].finderMs = 777.77;
  const page = performancePage(changed);
  assert.match(page, /on Test CPU 9000 with 3 processors, Node\.js v99\.0\.0, on 2030-01-02/);
  assert.match(page, /^\| sign \| 1\.235 \| /m);
  assert.match(page, /^\| 1 \| \d+ \| [\d ]+ \| 777\.8 \| /m);
  assert.match(page, /\(3 thr\)/);
  assert.notEqual(page, performancePage(results));
});
