// Headless Chromium for the browser test and the browser benchmark, driven through the DevTools
// protocol over a pipe (--remote-debugging-pipe: JSON messages ended by a NUL byte, commands on
// the child's fd 3, answers and events on its fd 4), and a static file server for its pages.
// The browser is the system's (Debian's `chromium`, from scripts/dev/tools.sh); none is fetched.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';

/** The Chromium executable: $KORVANE_SIG_CHROMIUM, or chromium on PATH; null when neither is. */
export function chromiumPath() {
  const named = process.env.KORVANE_SIG_CHROMIUM;
  if (named) return fs.existsSync(named) ? named : null;
  for (const name of ['chromium', 'chromium-browser']) {
    const found = spawnSync('sh', ['-c', 'command -v "$1"', 'sh', name], { encoding: 'utf8' });
    if (found.status === 0 && found.stdout.trim()) return found.stdout.trim();
  }
  return null;
}

export const MIME_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.cjs': 'text/javascript; charset=utf-8',
  '.json': 'application/json; charset=utf-8',
  '.wasm': 'application/wasm',
};

/**
 * Serves files on 127.0.0.1 at a free port. `mounts` maps a URL prefix ending in '/' to a folder
 * (the longest prefix wins; nothing outside the folder is served); `pages` maps a path to
 * { body, headers } served as HTML; `types` overrides MIME_TYPES by extension. Resolves to
 * { origin, requests, close() }; `requests` lists the paths asked for with the type sent.
 */
export async function serve({ mounts, pages = {}, types = {} }) {
  const mime = { ...MIME_TYPES, ...types };
  const prefixes = Object.keys(mounts).sort((a, b) => b.length - a.length);
  const requests = [];
  // The file a path names under its mount, or null (no mount, outside it, not a file).
  const fileOf = (pathname) => {
    const prefix = prefixes.find((p) => pathname.startsWith(p));
    if (!prefix) return null;
    const dir = path.resolve(mounts[prefix]);
    let file;
    try {
      file = path.resolve(dir, `.${decodeURIComponent(pathname.slice(prefix.length - 1))}`);
    } catch {
      return null;
    }
    const inside = file.startsWith(dir + path.sep);
    return inside && fs.statSync(file, { throwIfNoEntry: false })?.isFile() ? file : null;
  };
  const server = http.createServer((req, res) => {
    const { pathname } = new URL(req.url, 'http://127.0.0.1');
    const page = pages[pathname];
    if (page) {
      requests.push({ path: pathname, type: mime['.html'] });
      res.writeHead(200, { 'content-type': mime['.html'], ...page.headers });
      res.end(page.body);
      return;
    }
    const file = fileOf(pathname);
    if (!file) {
      requests.push({ path: pathname, type: null });
      res.writeHead(404, { 'content-type': 'text/plain' });
      res.end('not found');
      return;
    }
    const type = mime[path.extname(file)] ?? 'application/octet-stream';
    requests.push({ path: pathname, type });
    res.writeHead(200, { 'content-type': type, 'cache-control': 'no-store' });
    fs.createReadStream(file).pipe(res);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    requests,
    close: () =>
      new Promise((resolve) => {
        server.close(resolve);
        server.closeAllConnections(); // the browser's kept-alive connections
      }),
  };
}

/** A DevTools protocol connection over the pipe pair of a Chromium child. */
class Connection {
  #next = 1;
  #pending = new Map();
  #listeners = new Set();
  #out;

  constructor(input, output) {
    this.#out = input;
    let buffered = '';
    output.setEncoding('utf8');
    output.on('data', (chunk) => {
      buffered += chunk;
      let end = buffered.indexOf('\0');
      while (end !== -1) {
        this.#dispatch(JSON.parse(buffered.slice(0, end)));
        buffered = buffered.slice(end + 1);
        end = buffered.indexOf('\0');
      }
    });
  }

  #dispatch(message) {
    if (message.id === undefined) {
      for (const listener of this.#listeners) listener(message);
      return;
    }
    const call = this.#pending.get(message.id);
    this.#pending.delete(message.id);
    if (message.error) call.reject(new Error(`${call.method}: ${message.error.message}`));
    else call.resolve(message.result);
  }

  send(method, params = {}, sessionId = undefined) {
    const id = this.#next++;
    this.#out.write(`${JSON.stringify({ id, method, params, sessionId })}\0`);
    return new Promise((resolve, reject) => this.#pending.set(id, { method, resolve, reject }));
  }

  /** Calls listener(event) for every event; returns the function that stops it. */
  listen(listener) {
    this.#listeners.add(listener);
    return () => this.#listeners.delete(listener);
  }

  failAll(err) {
    for (const call of this.#pending.values()) call.reject(err);
    this.#pending.clear();
  }
}

/**
 * Starts headless Chromium (a temporary profile, no network services, --no-sandbox as root, as
 * Chromium's sandbox refuses to run as root). Resolves to { version, open(url), close() }.
 */
export async function launchChromium(executable = chromiumPath()) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'korvane-sig-chromium-'));
  const args = [
    '--headless',
    '--remote-debugging-pipe',
    `--user-data-dir=${profile}`,
    '--no-first-run',
    '--no-default-browser-check',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-default-apps',
    '--disable-extensions',
    '--disable-sync',
    '--disable-dev-shm-usage',
    '--disable-gpu',
    ...(process.getuid?.() === 0 ? ['--no-sandbox'] : []),
    'about:blank',
  ];
  // The browser is not the code under test: the sanitizer run's preloaded runtimes stay out of it
  // (Chromium does not start under them).
  const env = { ...process.env };
  for (const name of ['LD_PRELOAD', 'ASAN_OPTIONS', 'LSAN_OPTIONS', 'UBSAN_OPTIONS'])
    delete env[name];
  const child = spawn(executable, args, {
    env,
    stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'],
  });
  let stderr = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (chunk) => {
    stderr = (stderr + chunk).slice(-4000);
  });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  const connection = new Connection(child.stdio[3], child.stdio[4]);
  child.once('exit', (code, signal) =>
    connection.failAll(new Error(`chromium exited (${code ?? signal}): ${stderr}`)),
  );
  const close = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      connection.send('Browser.close').catch(() => {});
      const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
      await exited;
      clearTimeout(timer);
    }
    fs.rmSync(profile, { recursive: true, force: true });
  };
  let version;
  try {
    version = (await connection.send('Browser.getVersion')).product;
  } catch (err) {
    await close();
    throw err;
  }

  /**
   * Opens url in a new tab. `result(timeoutMs)` waits until the page sets
   * globalThis.korvanePage (a promise) and resolves to its value (JSON-serialisable), or rejects
   * with the page's first uncaught exception, the promise's rejection, or after timeoutMs. `console` collects the
   * page's console lines.
   */
  async function open(url) {
    const { targetId } = await connection.send('Target.createTarget', { url: 'about:blank' });
    const { sessionId } = await connection.send('Target.attachToTarget', {
      targetId,
      flatten: true,
    });
    const consoleLines = [];
    let failed;
    const failure = new Promise((_, reject) => {
      failed = reject;
    });
    failure.catch(() => {});
    const stop = connection.listen((event) => {
      if (event.sessionId !== sessionId) return;
      if (event.method === 'Runtime.exceptionThrown') {
        const d = event.params.exceptionDetails;
        failed(new Error(`page: ${d.exception?.description ?? d.text}`));
      } else if (event.method === 'Runtime.consoleAPICalled') {
        consoleLines.push(event.params.args.map((a) => a.value ?? a.description).join(' '));
      }
    });
    await connection.send('Runtime.enable', {}, sessionId);
    await connection.send('Page.navigate', { url }, sessionId);
    const wait = `new Promise((resolve, reject) => {
      const poll = () => globalThis.korvanePage ? globalThis.korvanePage.then(resolve, reject) : setTimeout(poll, 10);
      poll();
    })`;
    const result = async (timeoutMs = 60_000) => {
      let timer;
      const late = new Promise((_, reject) => {
        timer = setTimeout(
          () => reject(new Error(`page: no result in ${timeoutMs} ms; console: ${consoleLines}`)),
          timeoutMs,
        );
      });
      const evaluated = connection
        .send(
          'Runtime.evaluate',
          { expression: wait, awaitPromise: true, returnByValue: true },
          sessionId,
        )
        .then(({ result: value, exceptionDetails: d }) => {
          if (d) throw new Error(`page: ${d.exception?.description ?? d.text}`);
          return value.value;
        });
      try {
        return await Promise.race([evaluated, failure, late]);
      } finally {
        clearTimeout(timer);
      }
    };
    const closeTab = async () => {
      stop();
      await connection.send('Target.closeTarget', { targetId });
    };
    return { result, console: consoleLines, close: closeTab };
  }

  return { version, open, close };
}
