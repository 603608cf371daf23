// The bundled page: test/browser.test.mjs bundles this file with esbuild for the browser, which
// resolves korvane-sig's "browser" condition and turns checks.cjs into a module (its assert is
// ./assert.mjs). The page runs under a strict Content-Security-Policy.
import * as bls from 'korvane-sig';
import { runChecks } from '../smoke/checks.cjs';
import { run } from './page.mjs';

globalThis.korvanePage = run(bls, runChecks, new URL('/test/vectors/', location.href));
