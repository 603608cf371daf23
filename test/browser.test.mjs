// The browser entry (browser.mjs, the "browser" export condition) in headless Chromium: served as
// static files and imported through an import map, then bundled by esbuild for the browser and
// run under a strict Content-Security-Policy. Each page runs test/browser/page.mjs (the consensus
// vectors through test/smoke/checks.cjs, a batch, the async functions, the bad-set finder, bad
// input) and the answers are compared with Node's native add-on.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { build } from 'esbuild';
import { BAD_SET, badInputs } from './browser/page.mjs';
import { chromiumPath, launchChromium, serve } from './common/chromium.mjs';

const require = createRequire(import.meta.url);
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const wasmFile = path.join(root, 'wasm', 'korvane_sig.wasm');
const chromium = chromiumPath();
const skip = !chromium
  ? 'chromium is not installed (bash scripts/dev/tools.sh chromium)'
  : !fs.existsSync(wasmFile)
    ? 'the WebAssembly build is missing (bash scripts/release/build-wasm.sh)'
    : false;

const native = require('../index.js');
const { runChecks } = require('./smoke/checks.cjs');

// What every page must answer, from Node.js with the native add-on.
async function expected() {
  const nodeNames = Object.keys(await import('../index.mjs')).filter((n) => n !== 'default');
  const nodeSummary = await runChecks(native, path.join(root, 'test/vectors/consensus'));
  return {
    checks: nodeSummary.slice(0, nodeSummary.indexOf(' passed under ')),
    names: [...new Set([...nodeNames, 'runtime'])].sort(),
    defaultKeys: [...Object.keys(native).filter((n) => n !== 'runtime'), 'runtime'],
    badInputs: badInputs(native),
  };
}

function assertPage(got, want) {
  assert.match(got.vectors, /passed under .*Chrome\//);
  assert.equal(got.vectors.slice(0, got.vectors.indexOf(' passed under ')), want.checks);
  assert.equal(got.runtime, 'wasm');
  assert.deepEqual(got.names, want.names, 'the named exports');
  assert.deepEqual(got.defaultKeys, want.defaultKeys, "the default export's keys, in order");
  assert.equal(got.sameObjects, true, 'the default export holds the named exports');
  assert.deepEqual(got.batch, {
    good: true,
    bad: false,
    asyncIsPromise: true,
    asyncBad: false,
    asyncGood: true,
    asyncVerify: true,
    finder: [BAD_SET],
    asyncFinder: [BAD_SET],
  });
  assert.deepEqual(got.badInputs, want.badInputs, "bad input throws as in Node's build");
  assert.ok(got.badInputs.every((row) => row.code && row.type === 'Error'));
}

const page = (body) => `<!doctype html><meta charset="utf-8"><title>korvane-sig</title>\n${body}\n`;
const STRICT_CSP = "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'";

test('the browser build in headless Chromium', { skip, timeout: 120_000 }, async (t) => {
  const want = await expected();
  const browser = await launchChromium(chromium);
  t.after(() => browser.close());
  const out = fs.mkdtempSync(path.join(os.tmpdir(), 'korvane-sig-bundle-'));
  t.after(() => fs.rmSync(out, { recursive: true, force: true }));

  await t.test('served as static files, through an import map, with a module Worker', async () => {
    const server = await serve({
      mounts: { '/node_modules/korvane-sig/': root, '/test/': path.join(root, 'test') },
      pages: {
        '/': {
          body: page(
            '<script type="importmap">{"imports":{"korvane-sig":"/node_modules/korvane-sig/browser.mjs"}}</script>\n' +
              '<script type="module" src="/test/browser/static.mjs"></script>',
          ),
        },
      },
    });
    try {
      const tab = await browser.open(`${server.origin}/`);
      const got = await tab.result();
      await tab.close();
      assertPage(got, want);
      assert.deepEqual(got.worker, { good: true, bad: false });
      const wasmLoads = server.requests.filter((r) => r.path.endsWith('.wasm'));
      assert.ok(wasmLoads.length > 0, 'the page loads the .wasm');
      for (const load of wasmLoads)
        assert.deepEqual(load, {
          path: '/node_modules/korvane-sig/wasm/korvane_sig.wasm',
          type: 'application/wasm',
        });
    } finally {
      await server.close();
    }
  });

  await t.test('bundled by esbuild, the .wasm copied beside the bundle, strict CSP', async () => {
    // As docs/browser.md says: no loader option; the bundle keeps
    // new URL('./wasm/korvane_sig.wasm', import.meta.url), so the file goes to <outdir>/wasm/.
    await build({
      absWorkingDir: root,
      entryPoints: ['test/browser/bundle.mjs'],
      bundle: true,
      format: 'esm',
      platform: 'browser',
      outdir: out,
      alias: { assert: './test/browser/assert.mjs' },
      external: ['fs', 'path'], // checks.cjs reads files only under Node.js
      logLevel: 'error',
    });
    fs.mkdirSync(path.join(out, 'wasm'));
    fs.copyFileSync(wasmFile, path.join(out, 'wasm', 'korvane_sig.wasm'));
    const html = page('<script type="module" src="/bundle/bundle.js"></script>');
    const server = await serve({
      mounts: { '/bundle/': out, '/test/': path.join(root, 'test') },
      pages: {
        '/': { body: html, headers: { 'content-security-policy': STRICT_CSP } },
        '/no-wasm-eval': {
          body: html,
          headers: { 'content-security-policy': "default-src 'self'; script-src 'self'" },
        },
      },
      // A server that does not know the type: the entry compiles from the buffered bytes.
      types: { '.wasm': 'application/octet-stream' },
    });
    try {
      const tab = await browser.open(`${server.origin}/`);
      assertPage(await tab.result(), want);
      await tab.close();
      assert.ok(server.requests.some((r) => r.path === '/bundle/wasm/korvane_sig.wasm'));

      // Without 'wasm-unsafe-eval' the page's policy forbids compiling WebAssembly.
      const refused = await browser.open(`${server.origin}/no-wasm-eval`);
      await assert.rejects(refused.result(), /CompileError.*Content Security Policy/s);
      await refused.close();
    } finally {
      await server.close();
    }
  });
});
