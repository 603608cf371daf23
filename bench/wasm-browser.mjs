// korvane-sig's WebAssembly build against bls-eth-wasm and @noble/curves in headless Chromium: the
// work of bench/wasm-ops.mjs in a page (bench/wasm-page.mjs, bundled by esbuild as docs/browser.md
// says, the .wasm copied beside the bundle). The page is cross-origin isolated, so that its clock
// is precise to a few microseconds.
//   node bench/wasm-browser.mjs [--quick] [--json]
// --json prints one JSON line ({ host, results }) after the table (bench/run.mjs reads it).
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'esbuild';
import { chromiumPath, launchChromium, serve } from '../test/common/chromium.mjs';
import { tableRows } from './wasm-ops.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const args = process.argv.slice(2);
const wasmFile = path.join(root, 'wasm', 'korvane_sig.wasm');
const chromium = chromiumPath();
if (!chromium) throw new Error('no chromium (bash scripts/dev/tools.sh chromium)');
if (!fs.existsSync(wasmFile))
  throw new Error('no wasm/korvane_sig.wasm (bash scripts/release/build-wasm.sh)');

const out = fs.mkdtempSync(path.join(os.tmpdir(), 'korvane-sig-bench-page-'));
let server, browser;
try {
  await build({
    absWorkingDir: root,
    entryPoints: ['bench/wasm-page.mjs'],
    bundle: true,
    format: 'esm',
    platform: 'browser',
    outdir: out,
    logLevel: 'error',
  });
  fs.mkdirSync(path.join(out, 'wasm'));
  fs.copyFileSync(wasmFile, path.join(out, 'wasm', 'korvane_sig.wasm'));
  fs.copyFileSync(
    path.join(root, 'node_modules', 'bls-eth-wasm', 'browser', 'bls.js'),
    path.join(out, 'bls-eth-wasm.js'),
  );
  server = await serve({
    mounts: { '/': out },
    pages: {
      '/page': {
        body:
          '<!doctype html><meta charset="utf-8"><title>korvane-sig wasm benchmark</title>\n' +
          '<script src="/bls-eth-wasm.js"></script>\n<script type="module" src="/wasm-page.js"></script>\n',
        headers: {
          'cross-origin-opener-policy': 'same-origin',
          'cross-origin-embedder-policy': 'require-corp',
        },
      },
    },
  });
  browser = await launchChromium(chromium);
  const tab = await browser.open(
    `${server.origin}/page${args.includes('--quick') ? '?quick' : ''}`,
  );
  const { host, crossOriginIsolated, results } = await tab.result(15 * 60_000);
  console.log(`${host} (${browser.version}), cross-origin isolated: ${crossOriginIsolated}`);
  console.table(tableRows(results));
  if (args.includes('--json')) console.log(JSON.stringify({ host: browser.version, results }));
} finally {
  await browser?.close();
  await server?.close();
  fs.rmSync(out, { recursive: true, force: true });
}
