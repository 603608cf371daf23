// The code samples of the README and of the guides in docs/, and the examples, run as a user would
// run them.
//
// Every ```js, ```javascript, ```mjs or ```cjs block of README.md and of every docs/**/*.md outside
// the generated docs/api/ is written to its own file in a temporary folder inside the package, so that `import 'korvane-sig'` and `require('korvane-sig')`
// resolve to this package by its own name, and run in a child node process. A block is an ES
// module if it has an import or export statement (or is fenced as mjs), CommonJS otherwise (or
// if fenced as cjs). A line `console.log(...); // => text` must print exactly `text`: the test
// rewrites it to compare, and fails the block if such a line prints something else or never runs.
// Every examples/*.mjs must exit 0 and print something.
//
// The "Common mistakes" table is run too: each example must throw exactly the code and message
// its row shows. Every relative link of the README and of every page under docs/ (docs/api/ too),
// and every example the README names, must be a file that `npm pack` puts in the tarball, since
// the pages are read on the registry and in node_modules as well as in a clone; a link to a
// heading of a Markdown page must name a heading that page has.
import assert from 'node:assert/strict';
import { execFile, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { after, before, describe, test } from 'node:test';
import bls from './common/load.mjs';
import { codeBlocks, FAILED, instrument } from './common/samples.mjs';

const run = promisify(execFile);
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const skip = process.env.KORVANE_SIG_TEST_ADDON
  ? 'another build of the add-on is under test; the samples load the package itself'
  : false;

/** The Markdown pages under docs/, as package paths; `generated` says whether docs/api/ counts. */
function docPages({ generated }) {
  const found = [];
  const walk = (dir) => {
    for (const entry of fs.readdirSync(path.join(root, dir), { withFileTypes: true })) {
      const rel = path.posix.join(dir, entry.name);
      if (entry.isDirectory()) {
        if (generated || rel !== 'docs/api') walk(rel);
      } else if (entry.name.endsWith('.md')) found.push(rel);
    }
  };
  walk('docs');
  return found.sort();
}

const readme = fs.readFileSync(path.join(root, 'README.md'), 'utf8');
const guides = docPages({ generated: false });
const blocks = [
  ...codeBlocks(readme),
  ...guides.flatMap((page) => codeBlocks(fs.readFileSync(path.join(root, page), 'utf8'), page)),
];
const examples = fs
  .readdirSync(path.join(root, 'examples'))
  .filter((f) => f.endsWith('.mjs'))
  .sort();

async function runNode(file, cwd) {
  try {
    const { stdout, stderr } = await run(process.execPath, [file], {
      cwd,
      timeout: 120_000,
      maxBuffer: 16 * 1024 * 1024,
    });
    return { code: 0, stdout, stderr };
  } catch (err) {
    if (typeof err.code !== 'number' && !err.signal) throw err;
    return { code: err.code ?? err.signal, stdout: err.stdout ?? '', stderr: err.stderr ?? '' };
  }
}

describe('README and guide code samples', { skip }, () => {
  let dir;
  before(() => {
    // Inside the package, so the package resolves by its own name; the folder name is one that
    // .gitignore already covers (build-*/), in case a run is killed before it is removed.
    dir = fs.mkdtempSync(path.join(root, 'build-readme-'));
  });
  after(() => {
    if (dir) fs.rmSync(dir, { recursive: true, force: true });
  });

  test('the README has runnable samples in both module systems, and the guides more, with checked output', () => {
    const programs = blocks.map(instrument);
    const inReadme = programs.filter((_, i) => blocks[i].file === 'README.md');
    assert.ok(
      inReadme.some((p) => p.esm),
      'an ES module sample in the README',
    );
    assert.ok(
      inReadme.some((p) => !p.esm),
      'a CommonJS sample in the README',
    );
    assert.ok(guides.length >= 5, `guides: ${guides.join(', ')}`);
    assert.ok(blocks.length > inReadme.length, 'the guides have samples');
    assert.ok(blocks.length >= 6, `found ${blocks.length} samples`);
    const checks = programs.reduce((n, p) => n + p.checks, 0);
    assert.ok(checks >= 20, `only ${checks} "// =>" lines are checked`);
    for (const block of blocks) {
      assert.match(
        block.code,
        /(from|require\()\s*'korvane-sig'/,
        `${block.file} line ${block.line}`,
      );
    }
  });

  test('a mismatch between the README and what a sample prints fails the sample', async () => {
    const wrong = instrument({ line: 1, lang: 'js', code: 'console.log(1 + 1); // => 3' });
    const file = path.join(dir, 'self-check.cjs');
    fs.writeFileSync(file, wrong.source);
    const result = await runNode(file, dir);
    assert.equal(result.code, 1);
    assert.match(result.stderr, /README\.md line 1 printed "2", the page says "3"/);
    const skipped = instrument({
      file: 'docs/x.md',
      line: 5,
      lang: 'js',
      code: 'if (false) {\n  console.log(1); // => 1\n}',
    });
    fs.writeFileSync(file, skipped.source);
    const unreached = await runNode(file, dir);
    assert.equal(unreached.code, 1);
    assert.match(unreached.stderr, /docs\/x\.md line 6 never ran/);
  });

  for (const block of blocks) {
    test(`the sample at ${block.file} line ${block.line} runs and prints what the page says`, async () => {
      const program = instrument(block);
      const name = `${block.file.replace(/\.md$/, '').replace(/\//g, '-')}-line-${block.line}`;
      const file = path.join(dir, `${name}.${program.esm ? 'mjs' : 'cjs'}`);
      fs.writeFileSync(file, program.source);
      const result = await runNode(file, dir);
      assert.equal(result.code, 0, `exit ${result.code}\n${result.stderr}`);
      assert.ok(!result.stderr.includes(FAILED), result.stderr);
    });
  }
});

describe('examples', { skip }, () => {
  test('there are examples, and npm run example runs one of them', () => {
    const pkg = JSON.parse(fs.readFileSync(path.join(root, 'package.json'), 'utf8'));
    const target = /^node (examples\/[\w-]+\.mjs)$/.exec(pkg.scripts.example)?.[1];
    assert.ok(target, `npm run example is "${pkg.scripts.example}"`);
    assert.ok(examples.includes(path.basename(target)), target);
    assert.ok(examples.length >= 6, examples.join(', '));
  });

  for (const name of examples) {
    test(`examples/${name} runs on its own and prints what it shows`, async () => {
      const result = await runNode(path.join('examples', name), root);
      assert.equal(result.code, 0, `exit ${result.code}\n${result.stderr}`);
      assert.ok(result.stdout.trim().length > 0, 'prints something');
    });
  }
});

/** The text of a Markdown code span (`x` or ``x``), or null if `cell` is not exactly one. */
function codeSpan(cell) {
  const m = /^(`+)(.*)\1$/.exec(cell);
  if (!m || m[2].includes(m[1])) return null;
  return m[1].length > 1 ? m[2].replace(/^ (.*) $/, '$1') : m[2];
}

/** The body rows of the first table after the level-2 heading `title`, as lists of cells. */
function tableUnder(markdown, title) {
  const lines = markdown.split('\n');
  let i = lines.indexOf(`## ${title}`);
  assert.ok(i >= 0, `README has no section "${title}"`);
  while (++i < lines.length && !lines[i].startsWith('|')) {
    assert.ok(!lines[i].startsWith('## '), `the section "${title}" has no table`);
  }
  const rows = [];
  for (; i < lines.length && lines[i].startsWith('|'); i++) {
    rows.push(
      lines[i]
        .replace(/^\|(.*)\|$/, '$1')
        .split('|')
        .map((c) => c.trim()),
    );
  }
  const [header, , ...body] = rows;
  for (const row of body)
    assert.equal(row.length, header.length, `a row of "${title}": ${row.join(' | ')}`);
  return { header, body };
}

describe('the Common mistakes table', () => {
  const { header, body } = tableUnder(readme, 'Common mistakes');
  const column = (name) => {
    const index = header.indexOf(name);
    assert.ok(index >= 0, `no column "${name}" in ${header.join(' | ')}`);
    return index;
  };
  const [EXAMPLE, CODE, MESSAGE] = ['Example', 'Code', 'Message'].map(column);

  test('has its rows', () => {
    assert.ok(body.length >= 8, `${body.length} rows`);
  });

  // The names the table says its examples use, and every export of the package.
  const sk = bls.SecretKey.fromKeygen(new Uint8Array(32).fill(11));
  const msg = new TextEncoder().encode('common mistakes');
  const scope = { ...bls, sk, pk: sk.toPublicKey(), sig: sk.sign(msg), msg };

  for (const row of body) {
    const example = codeSpan(row[EXAMPLE]);
    test(`${example ?? row[EXAMPLE]} throws what the table shows`, () => {
      assert.ok(example, `the Example cell is not one code span: ${row[EXAMPLE]}`);
      const message = codeSpan(row[MESSAGE]);
      assert.ok(message, `the Message cell is not one code span: ${row[MESSAGE]}`);
      const code = row[CODE] === '(none)' ? null : codeSpan(row[CODE]);
      assert.ok(
        code !== undefined && (code !== null || row[CODE] === '(none)'),
        `Code cell: ${row[CODE]}`,
      );
      const call = new Function(...Object.keys(scope), `return (${example});`);
      let thrown;
      try {
        call(...Object.values(scope));
      } catch (err) {
        thrown = err;
      }
      assert.ok(thrown instanceof Error, `${example} did not throw an Error`);
      assert.equal(thrown.message, message, example);
      if (code === null)
        assert.equal(Object.hasOwn(thrown, 'code'), false, `${example} has a code`);
      else assert.equal(thrown.code, code, example);
    });
  }
});

/**
 * A page without its fenced code blocks and (unless `keepSpans`) its code spans: the text links,
 * and headings, can be in.
 */
function prose(markdown, keepSpans = false) {
  const out = [];
  let fence = null;
  for (const line of markdown.split('\n')) {
    const open = /^ *(`{3,}|~{3,})/.exec(line);
    if (fence) {
      if (open && open[1][0] === fence[0] && open[1].length >= fence.length) fence = null;
    } else if (open) {
      fence = open[1];
    } else {
      out.push(keepSpans ? line : line.replace(/(`+)(?:(?!\1)[\s\S])*?\1/g, ''));
    }
  }
  return out.join('\n');
}

/**
 * Every link target in `text` that is a path in this package (not a URL, not an anchor alone), as
 * { target, fragment }.
 */
function relativeLinks(text) {
  const targets = [
    ...[...text.matchAll(/\]\(\s*(?:<([^>]*)>|([^)\s]+))(?:\s+"[^"]*")?\s*\)/g)].map(
      (m) => m[1] ?? m[2],
    ),
    ...[...text.matchAll(/^ {0,3}\[[^\]]+\]:\s*<?(\S+?)>?(?:\s|$)/gm)].map((m) => m[1]),
    ...[...text.matchAll(/<(?:a|img|source)\b[^>]*\s(?:href|src|srcset)\s*=\s*"([^"]+)"/gi)].map(
      (m) => m[1],
    ),
  ];
  return targets
    .filter((t) => !/^([a-z][a-z0-9+.-]*:|#|\/\/)/i.test(t))
    .map((t) => ({
      target: decodeURI(t.replace(/[?#].*$/, '')),
      fragment: /#(.*)$/.exec(t)?.[1] ?? null,
    }));
}

/** The anchors of a Markdown page's headings, as the registry and the forges make them. */
function anchors(markdown) {
  const seen = new Map();
  const out = new Set();
  for (const line of prose(markdown, true).split('\n')) {
    const m = /^#{1,6}\s+(.*?)\s*#*\s*$/.exec(line);
    if (!m) continue;
    const slug = m[1]
      .toLowerCase()
      .replace(/\\(.)/g, '$1')
      .replace(/[^\p{L}\p{N}\s_-]/gu, '')
      .replace(/\s/g, '-');
    const n = seen.get(slug) ?? 0;
    seen.set(slug, n + 1);
    out.add(n ? `${slug}-${n}` : slug);
  }
  return out;
}

test('relative links in a page fence off code and URLs, and keep their heading', () => {
  const sample = [
    'See [the chart](bench/chart.svg "Chart") and ![logo](<docs/a b.png>), [site](https://example.org/x),',
    '[top](#errors), [doc][ref] <img src="img/x.png"> and `[not](in/code.md)`.',
    '',
    '[ref]: docs/guide.md#part',
    '```js',
    "const md = '[not](a/link.md)';",
    '```',
  ].join('\n');
  assert.deepEqual(
    relativeLinks(prose(sample))
      .map((l) => l.target)
      .sort(),
    ['bench/chart.svg', 'docs/a b.png', 'docs/guide.md', 'img/x.png'],
  );
  assert.equal(
    relativeLinks(prose(sample)).find((l) => l.target === 'docs/guide.md').fragment,
    'part',
  );
  const headings =
    '# Title\n## The `fromBytes()` call, again!\n```sh\n# not a heading\n```\n## Title\n### SECRET\\_KEY';
  assert.deepEqual(
    [...anchors(headings)],
    ['title', 'the-frombytes-call-again', 'title-1', 'secret_key'],
  );
});

test('every relative link of the README and of docs/, and every example the README names, is in the packed tarball', () => {
  const pack = spawnSync('npm', ['pack', '--dry-run', '--json', '--ignore-scripts'], {
    cwd: root,
    encoding: 'utf8',
    timeout: 120_000,
  });
  assert.equal(
    pack.status,
    0,
    `npm pack --dry-run failed (${pack.error?.message ?? pack.status}): ${pack.stderr}`,
  );
  // npm up to 11 prints a list of packages, npm 12 an object keyed by package name.
  const report = JSON.parse(pack.stdout);
  const [entry] = Array.isArray(report) ? report : Object.values(report);
  const packed = new Set(entry.files.map((f) => f.path));
  assert.ok(packed.has('README.md') && packed.has('package.json'), [...packed].join(', '));

  const pages = ['README.md', ...docPages({ generated: true })];
  assert.ok(pages.includes('docs/api/README.md'), 'the generated reference is in docs/api/');
  const text = new Map(pages.map((page) => [page, fs.readFileSync(path.join(root, page), 'utf8')]));
  const missing = [];
  let count = 0;
  for (const page of pages) {
    if (!packed.has(page)) missing.push(`${page} itself`);
    const links = relativeLinks(prose(text.get(page)));
    count += links.length;
    for (const { target, fragment } of links) {
      // A file, or a folder with files in it, inside the package.
      const file = path.posix
        .normalize(path.posix.join(path.posix.dirname(page), target))
        .replace(/\/$/, '');
      if (
        file.startsWith('..') ||
        (!packed.has(file) && ![...packed].some((p) => p.startsWith(`${file}/`)))
      ) {
        missing.push(`${page}: ${target}`);
      } else if (
        fragment &&
        file.endsWith('.md') &&
        text.has(file) &&
        !anchors(text.get(file)).has(fragment)
      ) {
        missing.push(`${page}: ${target}#${fragment} (no such heading)`);
      }
    }
  }
  assert.ok(count > pages.length, `only ${count} relative links in ${pages.length} pages`);
  const named = [...readme.matchAll(/`(?:node )?(examples\/[\w.-]+)`/g)].map((m) => m[1]);
  assert.ok(named.length >= examples.length, `the README names ${named.length} example files`);
  for (const target of named) if (!packed.has(target)) missing.push(`README.md: ${target}`);
  assert.deepEqual(missing, [], 'link targets the tarball does not hold');
});
