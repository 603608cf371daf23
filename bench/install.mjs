// Install time of the packed package against bls-eth-wasm, side by side: each `npm install` goes
// into a new project with a new, empty npm cache (a cold cache), the two alternating, several
// rounds; the medians are reported with what each install added.
//
//   node bench/install.mjs [korvane-sig.tgz]   packs the package first when no tarball is given
//                                              (packing needs the prebuilt binaries)
//
// Both are installed from local tarballs, so the figures compare the installs themselves, not the
// network; bls-eth-wasm is also installed by name from the registry, as a user would, for
// reference. Writes bench/install.json.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const ROUNDS = Number(process.env.KORVANE_SIG_INSTALL_ROUNDS || 7);
const PEER = 'bls-eth-wasm@1.7.0';

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'korvane-sig-install-bench-'));
const npm = (args, cwd) => execFileSync('npm', args, { cwd, encoding: 'utf8' });

try {
  let ours = process.argv[2] && path.resolve(process.argv[2]);
  if (!ours)
    ours = path.join(
      work,
      npm(['pack', '--silent', '--pack-destination', work], root).trim().split('\n').pop(),
    );
  const peerTarball = path.join(
    work,
    npm(['pack', PEER, '--silent', '--pack-destination', work], work).trim().split('\n').pop(),
  );

  let n = 0;
  // One cold install: a new project, a new cache. Returns seconds and what it added.
  function install(spec) {
    const dir = path.join(work, `p${n++}`);
    fs.mkdirSync(dir);
    fs.writeFileSync(
      path.join(dir, 'package.json'),
      '{"name":"p","version":"1.0.0","private":true}\n',
    );
    const start = process.hrtime.bigint();
    npm(
      [
        'install',
        '--no-audit',
        '--no-fund',
        '--silent',
        '--cache',
        path.join(dir, '.npm-cache'),
        spec,
      ],
      dir,
    );
    const seconds = Number(process.hrtime.bigint() - start) / 1e9;
    const modules = path.join(dir, 'node_modules');
    const packages = fs.readdirSync(modules).filter((e) => !e.startsWith('.')).length;
    const bytes = Number(execFileSync('du', ['-sb', modules], { encoding: 'utf8' }).split('\t')[0]);
    fs.rmSync(dir, { recursive: true, force: true });
    return { seconds, packages, bytes };
  }

  const cases = {
    'korvane-sig (tarball)': ours,
    [`${PEER} (tarball)`]: peerTarball,
    [`${PEER} (registry)`]: PEER,
  };
  const samples = Object.fromEntries(Object.keys(cases).map((k) => [k, []]));
  install(ours); // npm's own first-run work is not counted
  for (let round = 0; round < ROUNDS; round++) {
    for (const [name, spec] of Object.entries(cases)) samples[name].push(install(spec));
  }

  const median = (xs) => {
    const s = [...xs].sort((a, b) => a - b);
    return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
  };
  const results = {};
  for (const [name, runs] of Object.entries(samples)) {
    results[name] = {
      medianSeconds: Number(median(runs.map((r) => r.seconds)).toFixed(3)),
      seconds: runs.map((r) => Number(r.seconds.toFixed(3))),
      packages: runs[0].packages,
      installedBytes: runs[0].bytes,
    };
  }
  const ratio =
    results['korvane-sig (tarball)'].medianSeconds / results[`${PEER} (tarball)`].medianSeconds;
  const report = {
    date: new Date().toISOString(),
    node: process.version,
    npm: npm(['--version'], work).trim(),
    loadAverage: os.loadavg().map((x) => Number(x.toFixed(2))),
    rounds: ROUNDS,
    results,
    oursOverPeer: Number(ratio.toFixed(2)),
  };
  console.log('| install (cold cache) | median | packages | installed |');
  console.log('|---|---|---|---|');
  for (const [name, r] of Object.entries(results)) {
    console.log(
      `| ${name} | ${r.medianSeconds.toFixed(2)} s | ${r.packages} | ${(r.installedBytes / 1e6).toFixed(2)} MB |`,
    );
  }
  console.log(
    `korvane-sig / ${PEER}, both from tarballs: ${ratio.toFixed(2)} × (load ${report.loadAverage.join(' ')})`,
  );
  fs.writeFileSync(
    path.join(root, 'bench', 'install.json'),
    JSON.stringify(report, null, 2) + '\n',
  );
} finally {
  fs.rmSync(work, { recursive: true, force: true });
}
