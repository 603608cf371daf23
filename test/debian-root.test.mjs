// Which Debian mirror the Debian roots of the prebuilt binaries come from
// (scripts/release/debian-root.sh --mirror): apt sources in either form, deb822 stanzas in
// sources.list.d/*.sources and one-line entries in sources.list and sources.list.d/*.list, each
// laid out in a folder of its own that stands in for /etc/apt.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const script = path.join(root, 'scripts', 'release', 'debian-root.sh');

const security =
  'Types: deb\nURIs: http://security.example/debian-security\nSuites: bookworm-security\n';
const cases = [
  [
    'deb822 (the Debian 12 default)',
    {
      'sources.list.d/debian.sources': `${security}\nTypes: deb\nURIs: http://a.example/debian\nSuites: bookworm\n`,
    },
    'http://a.example/debian',
  ],
  [
    'one-line sources.list, with options',
    {
      'sources.list':
        '# deb http://old.example/debian sid main\ndeb-src http://src.example/debian bookworm main\ndeb [arch=amd64 signed-by=/k.gpg] http://b.example/debian/ bookworm main\n',
    },
    'http://b.example/debian/',
  ],
  [
    'one-line sources.list.d/*.list, options spaced out',
    { 'sources.list.d/x.list': 'deb [ trusted=yes ] http://c.example/debian bookworm main\n' },
    'http://c.example/debian',
  ],
  [
    'a deb822 stanza that is disabled or for sources only is passed over',
    {
      'sources.list.d/a.sources':
        'Types: deb-src\nURIs: http://src.example/debian\n\nTypes: deb\nEnabled: no\nURIs: http://off.example/debian\n',
      'sources.list.d/b.sources':
        'Types: deb deb-src\n# a comment\nURIs: http://mirror.example/ubuntu http://d.example/debian\n',
    },
    'http://d.example/debian',
  ],
  [
    'deb822 before one-line',
    {
      'sources.list': 'deb http://e.example/debian sid main\n',
      'sources.list.d/f.sources': 'Types: deb\nURIs: http://f.example/debian\n',
    },
    'http://f.example/debian',
  ],
  [
    'no Debian mirror',
    {
      'sources.list': 'deb http://archive.example/ubuntu noble main\n',
      'sources.list.d/g.sources': security,
    },
    null,
  ],
  ['no apt sources at all', {}, null],
];

// The release scripts run where bash is; the suite also runs in a Debian root that has none.
const bash = spawnSync('bash', ['-c', 'exit 0']).status === 0;

test('the Debian mirror is found in either form of apt sources, or its absence is said', {
  skip: !bash && 'no bash on this system',
}, async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'korvane-sig-apt-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  for (const [i, [name, files, mirror]] of cases.entries()) {
    await t.test(name, () => {
      const etc = path.join(dir, String(i));
      fs.mkdirSync(path.join(etc, 'sources.list.d'), { recursive: true });
      for (const [file, text] of Object.entries(files))
        fs.writeFileSync(path.join(etc, file), text);
      // Only PATH: in the sanitizer run, the sanitizer runtime preloaded into bash would report
      // bash's own leaks.
      const r = spawnSync('bash', [script, '--mirror', etc], {
        encoding: 'utf8',
        env: { PATH: process.env.PATH },
      });
      if (mirror === null) {
        assert.equal(r.status, 1, r.stdout);
        assert.match(
          r.stderr,
          new RegExp(`found no Debian mirror in the apt sources under ${etc}`),
        );
      } else {
        assert.equal(r.status, 0, r.stderr);
        assert.equal(r.stdout, `${mirror}\n`);
      }
    });
  }
});
