// The TypeScript declarations (index.d.ts): test/types/usage.ts type-checks under node16 and
// bundler resolution, with the devDependency and with an older TypeScript, wrong uses are refused,
// byte results are typed as ArrayBuffer-backed where TypeScript can say so, the declared surface is
// exactly the add-on's, and every declaration carries its documentation. typescript is a
// devDependency, and so is the older one, under the alias typescript-4.9; without them these tests
// fail rather than skip.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, describe, test } from 'node:test';
import bls, { testHooks } from './common/load.mjs';

const require = createRequire(import.meta.url);
const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..');
const typesDir = path.join(here, 'types');
const configs = {
  node16: path.join(typesDir, 'tsconfig.node16.json'),
  bundler: path.join(typesDir, 'tsconfig.bundler.json'),
};

/** The tsc of the package `name`, or a failed assertion that says how to get it. */
function tscOf(name) {
  try {
    return require.resolve(`${name}/bin/tsc`);
  } catch (err) {
    assert.fail(
      `${name} is not installed, so the declarations cannot be type-checked. It is a ` +
        `devDependency of korvane-sig: run \`npm install\` in ${root}. ` +
        `(resolving ${name}/bin/tsc failed: ${err.message.split('\n')[0]})`,
    );
  }
}

/** The devDependency's tsc. */
const tsc = () => tscOf('typescript');

/** The older TypeScript (before 5.0), for users who have not upgraded: its version and its tsc. */
const OLD_ALIAS = 'typescript-4.9';
let OLD_TYPESCRIPT = OLD_ALIAS;
try {
  OLD_TYPESCRIPT = require(`${OLD_ALIAS}/package.json`).version;
} catch {
  // Not installed: oldTsc() says so in every test that needs it.
}
function oldTsc() {
  const bin = tscOf(OLD_ALIAS);
  assert.match(
    OLD_TYPESCRIPT,
    /^4\./,
    `${OLD_ALIAS} is TypeScript ${OLD_TYPESCRIPT}, not a release before 5.0`,
  );
  return bin;
}

/**
 * Runs tsc (by default the devDependency's) with the given arguments; resolves to its exit status
 * and its whole output.
 */
function runTsc(args, bin = tsc()) {
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, [bin, '--pretty', 'false', ...args], { cwd: root });
    let output = '';
    child.stdout.on('data', (chunk) => (output += chunk));
    child.stderr.on('data', (chunk) => (output += chunk));
    child.on('error', reject);
    child.on('close', (status) => resolve({ status, output }));
  });
}

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'korvane-sig-types-'));
after(() => fs.rmSync(scratch, { recursive: true, force: true }));

/**
 * Writes `source` as a .ts file in its own scratch folder with a tsconfig that extends one of the
 * package's configs (so 'korvane-sig' resolves to index.d.ts the same way), with `compilerOptions`
 * on top, and type-checks it with `bin` (by default the devDependency's tsc).
 */
async function checkSource(name, configName, source, { compilerOptions = {}, bin } = {}) {
  const dir = fs.mkdtempSync(path.join(scratch, `${name}-${configName}-`));
  fs.writeFileSync(path.join(dir, `${name}.ts`), source);
  fs.writeFileSync(
    path.join(dir, 'tsconfig.json'),
    JSON.stringify(
      { extends: configs[configName], compilerOptions, files: [`${name}.ts`] },
      null,
      2,
    ),
  );
  return runTsc(['-p', path.join(dir, 'tsconfig.json')], bin);
}

/** The 1-based numbers of the lines of `source` that end in "// wrong". */
const wrongLines = (source) =>
  source.split('\n').flatMap((line, i) => (line.endsWith('// wrong') ? [i + 1] : []));

/** Asserts that tsc reported errors on exactly the lines of `file` marked "// wrong". */
function assertWrongLines({ status, output }, file, expected) {
  if (expected.length > 0) assert.notEqual(status, 0, `tsc accepted wrong uses:\n${output}`);
  else assert.equal(status, 0, `tsc failed:\n${output}`);
  const { lines, elsewhere } = errorLines(output, file);
  assert.deepEqual(elsewhere, [], `errors outside the checked file:\n${output}`);
  assert.deepEqual(
    [...lines].sort((a, b) => a - b),
    expected,
    `reported lines differ:\n${output}`,
  );
}

/** The line numbers (1-based) that tsc reports errors on in `file`, and errors in other files. */
function errorLines(output, file) {
  const lines = new Set();
  const elsewhere = [];
  for (const line of output.split('\n')) {
    const m = /^(.+?)\((\d+),\d+\): error TS\d+/.exec(line);
    if (!m) continue;
    if (path.basename(m[1]) === file) lines.add(Number(m[2]));
    else elsewhere.push(line);
  }
  return { lines, elsewhere };
}

describe('usage.ts type-checks', { concurrency: true }, () => {
  for (const [name, config] of Object.entries(configs)) {
    test(`with ${path.basename(config)} (module resolution ${name})`, async () => {
      const { status, output } = await runTsc(['-p', config]);
      assert.equal(status, 0, `tsc -p ${path.relative(root, config)} failed:\n${output}`);
    });
  }
  // TypeScript before 5.0 has no bundler resolution.
  test(`with ${path.basename(configs.node16)} under TypeScript ${OLD_TYPESCRIPT}`, async () => {
    const { status, output } = await runTsc(['-p', configs.node16], oldTsc());
    assert.equal(
      status,
      0,
      `TypeScript ${OLD_TYPESCRIPT}: tsc -p ${path.relative(root, configs.node16)} failed:\n${output}`,
    );
  });
});

describe('wrong uses are type errors', { concurrency: true }, () => {
  // Each line marked "wrong" must be reported, and no other line: the declarations are not `any`,
  // and the file otherwise resolves and checks.
  const source = [
    "import { SecretKey, asyncVerify, verify, verifyMultipleAggregateSignaturesEach, type SignatureSet } from 'korvane-sig';",
    'const sk = SecretKey.fromKeygen(new Uint8Array(32));',
    'const pk = sk.toPublicKey();',
    'const msg = new Uint8Array(0);',
    'const sig = sk.sign(msg);',
    'const fine: boolean = verify(msg, pk, sig, null, true);',
    'new SecretKey(); // wrong',
    'SecretKey.fromBytes(32); // wrong',
    'verify(msg, pk); // wrong',
    'const set: SignatureSet = { message: msg, pk, sig }; // wrong',
    'verify(msg, sig, sig); // wrong',
    'const text: string = verify(msg, pk, sig); // wrong',
    'pk.toBytes(1); // wrong',
    'const settled: boolean = asyncVerify(msg, pk, sig); // wrong',
    'const each: boolean = verifyMultipleAggregateSignaturesEach([{ msg, pk, sig }]); // wrong',
    'export { fine, set, text, settled, each };',
    '',
  ].join('\n');
  const expected = wrongLines(source);

  for (const name of Object.keys(configs)) {
    test(`under ${name} resolution, without @ts-expect-error`, async () => {
      assertWrongLines(await checkSource('wrong', name, source), 'wrong.ts', expected);
    });
  }
  test(`under TypeScript ${OLD_TYPESCRIPT} too`, async () => {
    assertWrongLines(
      await checkSource('wrong', 'node16', source, { bin: oldTsc() }),
      'wrong.ts',
      expected,
    );
  });
});

describe('byte results are typed as bytes over their own ArrayBuffer', {
  concurrency: true,
}, () => {
  // With TypeScript 5.7 and later and the DOM library, Web Crypto takes only ArrayBuffer-backed
  // views; a plain Uint8Array (over ArrayBufferLike) is refused, which the last line shows.
  const head = [
    "import { SecretKey, Signature } from 'korvane-sig';",
    'const sk = SecretKey.fromKeygen(new Uint8Array(32));',
    'const pk = sk.toPublicKey();',
    'const sig: Signature = sk.sign(new Uint8Array(0));',
    "const digests: Promise<ArrayBuffer>[] = [sk.toBytes(), pk.toBytes(), pk.toBytes(false), sig.toBytes(), sig.toBytes(null)].map((b) => crypto.subtle.digest('SHA-256', b));",
  ];
  const current = [
    ...head,
    'const owned: Uint8Array<ArrayBuffer> = pk.toBytes();',
    'const shared: Uint8Array<SharedArrayBuffer> = sig.toBytes(); // wrong',
    'const view: Uint8Array = new Uint8Array(new SharedArrayBuffer(4));',
    "crypto.subtle.digest('SHA-256', view); // wrong",
    'export { digests, owned, shared };',
    '',
  ].join('\n');
  // Before 5.7 Uint8Array takes no type argument; the results are plain Uint8Arrays there, still
  // accepted by Web Crypto, and not `any`.
  const older = [
    ...head,
    'const plain: Uint8Array = pk.toBytes();',
    'const length: number = sk.toBytes(); // wrong',
    'export { digests, plain, length };',
    '',
  ].join('\n');
  const dom = { compilerOptions: { lib: ['es2022', 'dom'] } };

  for (const name of Object.keys(configs)) {
    test(`with the DOM library under ${name} resolution`, async () => {
      assertWrongLines(
        await checkSource('bytes', name, current, dom),
        'bytes.ts',
        wrongLines(current),
      );
    });
  }
  test(`with the DOM library under TypeScript ${OLD_TYPESCRIPT}`, async () => {
    const result = await checkSource('bytes', 'node16', older, { ...dom, bin: oldTsc() });
    assertWrongLines(result, 'bytes.ts', wrongLines(older));
  });
});

test('the declared surface is exactly the loaded add-on', async () => {
  // For every export of the add-on, and every static and instance member of its classes, a
  // mapped type over the declarations must have exactly the runtime's keys: a key missing from
  // the declarations is an excess property, a declared key missing at run time a missing one.
  const builtins = new Set(['length', 'name', 'prototype', 'arguments', 'caller']);
  const keyObject = (names) => `{ ${names.map((n) => `${n}: true`).join(', ')} }`;
  const lines = ["import * as bls from 'korvane-sig';"];
  const exportNames = Object.keys(bls).filter((name) => !testHooks.includes(name));
  lines.push(`const exportsSeen: { [K in keyof typeof bls]: true } = ${keyObject(exportNames)};`);
  const used = ['exportsSeen'];
  for (const name of exportNames) {
    const value = bls[name];
    if (typeof value === 'number') {
      lines.push(`const ${name}_runtime: typeof bls.${name} = ${value};`);
      lines.push(`const ${name}_declared: ${value} = bls.${name};`);
      used.push(`${name}_runtime`, `${name}_declared`);
    } else if (/^[A-Z][a-z]/.test(name)) {
      const statics = Object.getOwnPropertyNames(value).filter((k) => !builtins.has(k));
      const methods = Object.getOwnPropertyNames(value.prototype).filter(
        (k) => k !== 'constructor',
      );
      lines.push(
        `const ${name}_statics: { [K in Exclude<keyof typeof bls.${name}, 'prototype'>]: true } = ` +
          `${keyObject(statics)};`,
      );
      lines.push(
        `const ${name}_methods: { [K in keyof bls.${name}]: true } = ${keyObject(methods)};`,
      );
      used.push(`${name}_statics`, `${name}_methods`);
    } else if (typeof value === 'string') {
      // The declared type is the union of the values it may take, this one among them.
      lines.push(`const ${name}_runtime: typeof bls.${name} = ${JSON.stringify(value)};`);
      used.push(`${name}_runtime`);
    } else {
      assert.equal(typeof value, 'function', `export ${name}`);
      lines.push(`const ${name}_fn: (...args: never[]) => unknown = bls.${name};`);
      used.push(`${name}_fn`);
    }
  }
  lines.push(`export { ${used.join(', ')} };`, '');
  for (const name of Object.keys(configs)) {
    const { status, output } = await checkSource('surface', name, lines.join('\n'));
    assert.equal(
      status,
      0,
      `declarations and add-on differ (${name}):\n${output}\n${lines.join('\n')}`,
    );
  }
});

test('every declaration is documented with what it returns and throws', () => {
  tsc();
  const ts = require('typescript');
  const file = path.join(root, 'index.d.ts');
  const sf = ts.createSourceFile(file, fs.readFileSync(file, 'utf8'), ts.ScriptTarget.Latest, true);
  const missing = [];
  const docs = (node) => ts.getJSDocCommentsAndTags(node).filter((d) => ts.isJSDoc(d));
  const check = (node, label, callable) => {
    const jsdoc = docs(node);
    if (jsdoc.length === 0) return missing.push(`${label}: no doc comment`);
    if (!callable) return;
    const tags = new Set(ts.getJSDocTags(node).map((t) => t.tagName.text));
    for (const tag of ['returns', 'throws']) {
      if (!tags.has(tag)) missing.push(`${label}: no @${tag}`);
    }
  };
  let count = 0;
  for (const stmt of sf.statements) {
    const exported = stmt.modifiers?.some((m) => m.kind === ts.SyntaxKind.ExportKeyword);
    if (!exported) continue;
    if (ts.isVariableStatement(stmt)) {
      for (const d of stmt.declarationList.declarations) check(stmt, d.name.getText(sf), false);
    } else if (ts.isFunctionDeclaration(stmt)) {
      check(stmt, stmt.name.text, true);
    } else if (ts.isClassDeclaration(stmt)) {
      check(stmt, stmt.name.text, false);
      for (const member of stmt.members) {
        const isPrivate = member.modifiers?.some((m) => m.kind === ts.SyntaxKind.PrivateKeyword);
        if (isPrivate) continue; // the type-only brands
        if (ts.isConstructorDeclaration(member))
          check(member, `${stmt.name.text} constructor`, false);
        else
          check(
            member,
            `${stmt.name.text}.${member.name.getText(sf)}`,
            ts.isMethodDeclaration(member),
          );
      }
    } else if (ts.isInterfaceDeclaration(stmt)) {
      check(stmt, stmt.name.text, false);
      for (const member of stmt.members)
        check(member, `${stmt.name.text}.${member.name.getText(sf)}`, false);
    } else if (ts.isTypeAliasDeclaration(stmt)) {
      check(stmt, stmt.name.text, false);
    } else {
      missing.push(
        `unexpected export at line ${sf.getLineAndCharacterOfPosition(stmt.pos).line + 1}`,
      );
    }
    count++;
  }
  assert.deepEqual(missing, []);
  assert.ok(count >= 5 + 10 + 4 + 3, `found only ${count} exports`);
});
