// The runnable code samples of a Markdown page, and each one made a program that checks what it
// prints: shared by test/readme.test.mjs, which runs the README's and the guides' samples under
// Node.js, and scripts/ci/host-checks.mjs, which runs the README's under Deno and Bun.
import assert from 'node:assert/strict';

export const FAILED = 'documentation sample check failed';
const RUNNABLE = new Set(['js', 'javascript', 'mjs', 'cjs']);

/** The runnable fenced blocks of a Markdown text: { file, line, lang, code } with 1-based first line. */
export function codeBlocks(markdown, file = 'README.md') {
  const lines = markdown.split('\n');
  const blocks = [];
  for (let i = 0; i < lines.length; i++) {
    const open = /^( *)(`{3,})\s*([\w-]*)/.exec(lines[i]);
    if (!open) continue;
    const [, indent, fence] = open;
    const lang = open[3].toLowerCase();
    const start = i + 1;
    let end = start;
    while (end < lines.length && !lines[end].trimStart().startsWith(fence)) end++;
    assert.ok(end < lines.length, `${file} line ${i + 1}: code block is never closed`);
    if (RUNNABLE.has(lang)) {
      const code = lines
        .slice(start, end)
        .map((l) => (l.startsWith(indent) ? l.slice(indent.length) : l));
      blocks.push({ file, line: start + 1, lang, code: code.join('\n') });
    }
    i = end;
  }
  return blocks;
}

export const isModule = ({ lang, code }) =>
  lang === 'mjs' || (lang !== 'cjs' && /^\s*(import\s*[\w{*'"]|export\s)/m.test(code));

const ANNOTATED = /^(\s*)console\.log\((.*)\);\s*\/\/ => (.*)$/;

/**
 * The block as a program: each annotated console.log becomes a checked print, and a helper that
 * reports mismatches and annotated lines that never ran is put in front. Line numbers in messages
 * are lines of the page the block is in.
 */
export function instrument(block) {
  const esm = isModule(block);
  const where = `${block.file ?? 'README.md'} line `;
  const expected = [];
  const body = block.code.split('\n').map((text, offset) => {
    const line = block.line + offset;
    const m = ANNOTATED.exec(text);
    if (!m) {
      assert.ok(
        !text.includes('// =>'),
        `${where}${line}: a "// =>" comment the test cannot check`,
      );
      return text;
    }
    expected.push(line);
    return `${m[1]}__readmeExpect(${JSON.stringify(where + line)}, ${JSON.stringify(m[3].trimEnd())}, ${m[2]});`;
  });
  const helper = `
const __readmeSeen = new Set();
function __readmeExpect(where, expected, ...args) {
  __readmeSeen.add(where);
  const printed = __readmeFormat(...args);
  console.log(printed);
  if (printed !== expected) {
    console.error(${JSON.stringify(FAILED)} + ': ' + where + ' printed ' +
      JSON.stringify(printed) + ', the page says ' + JSON.stringify(expected));
    process.exitCode = 1;
  }
}
process.on('exit', () => {
  if (!__readmeIsMainThread) return;
  for (const where of ${JSON.stringify(expected.map((line) => where + line))}) {
    if (!__readmeSeen.has(where)) {
      console.error(${JSON.stringify(FAILED)} + ': ' + where + ' never ran');
      process.exitCode = 1;
    }
  }
});
`;
  const imports = esm
    ? "import { format as __readmeFormat } from 'node:util';\n" +
      "import { isMainThread as __readmeIsMainThread } from 'node:worker_threads';\n"
    : "const { format: __readmeFormat } = require('node:util');\n" +
      "const { isMainThread: __readmeIsMainThread } = require('node:worker_threads');\n";
  return { esm, checks: expected.length, source: imports + helper + body.join('\n') + '\n' };
}
