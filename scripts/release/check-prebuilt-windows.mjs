// The check of scripts/release/check-prebuilt.mjs for a Windows binary (a PE file): that it runs
// on any Windows 10 with any Node.js host, whatever the host's executable is called:
//
//   - it is a PE file for x86-64, stripped (no COFF symbol table), with a zero link time;
//   - its imports (x86_64-w64-mingw32-objdump -p) are only system DLLs every Windows 10 has:
//     KERNEL32, the C runtime (msvcrt or the api-ms-win-crt-* sets), bcrypt; never node.exe, whose
//     import the loader would resolve by file name, failing under a host with another name;
//   - its delay-loaded imports are node.exe alone (Node-API, bound by src/addon/delay_load_hook.cpp
//     to the executable that loads the add-on). GNU ld leaves the header's delay-import directory
//     empty, so the delay-load descriptors are found by their shape (below);
//   - it exports napi_register_module_v1 and nothing else.

import { execFileSync } from 'node:child_process';
import fs from 'node:fs';

const OBJDUMP = 'x86_64-w64-mingw32-objdump';
const SYSTEM_DLLS = [
  /^kernel32\.dll$/i,
  /^msvcrt\.dll$/i,
  /^api-ms-win-crt-[a-z-]+-l1-1-0\.dll$/i,
  /^bcrypt\.dll$/i,
];
const DELAY_LOADED = ['node.exe'];
const EXPORTS = ['napi_register_module_v1'];
const AMD64 = 0x8664;

/** The headers of a PE file: machine, link time, symbol count, image size and sections. */
function peHeaders(bytes) {
  if (bytes.readUInt16LE(0) !== 0x5a4d) throw new Error('not a PE file (no MZ header)');
  const pe = bytes.readUInt32LE(0x3c);
  if (bytes.readUInt32LE(pe) !== 0x4550) throw new Error('not a PE file (no PE signature)');
  const coff = pe + 4;
  const sectionCount = bytes.readUInt16LE(coff + 2);
  const optional = coff + 20;
  const sectionTable = optional + bytes.readUInt16LE(coff + 16);
  const sections = [];
  for (let i = 0; i < sectionCount; i++) {
    const at = sectionTable + 40 * i;
    sections.push({
      name: bytes.toString('latin1', at, at + 8).replace(/\0+$/, ''),
      rva: bytes.readUInt32LE(at + 12),
      rawSize: bytes.readUInt32LE(at + 16),
      rawOffset: bytes.readUInt32LE(at + 20),
    });
  }
  return {
    machine: bytes.readUInt16LE(coff),
    linkTime: bytes.readUInt32LE(coff + 4),
    symbolCount: bytes.readUInt32LE(coff + 12),
    imageSize: bytes.readUInt32LE(optional + 56),
    sections,
  };
}

/** The file offset of an RVA, or -1 where no section's data holds it. */
function fileOffset(sections, rva) {
  const s = sections.find((x) => rva >= x.rva && rva < x.rva + x.rawSize);
  return s ? s.rawOffset + (rva - s.rva) : -1;
}

function nameAt(bytes, sections, rva) {
  const at = fileOffset(sections, rva);
  if (at < 0) return null;
  const end = bytes.indexOf(0, at);
  const name = bytes.toString('latin1', at, end < 0 ? at : end);
  return /^[\w.-]{1,64}\.(dll|exe)$/i.test(name) ? name : null;
}

/**
 * The DLL names of the delay-load descriptors: 32-byte records, 4-byte aligned, of attributes 1
 * (addresses are RVAs), the RVAs of the DLL's name, module handle, address and name tables inside
 * the image, a zero time stamp, and a name that reads as a DLL's.
 */
export function delayLoadedDlls(bytes, headers = peHeaders(bytes)) {
  const found = new Set();
  const inImage = (rva) => rva > 0 && rva < headers.imageSize;
  for (const s of headers.sections) {
    for (let at = s.rawOffset; at + 32 <= s.rawOffset + s.rawSize; at += 4) {
      if (bytes.readUInt32LE(at) !== 1 || bytes.readUInt32LE(at + 28) !== 0) continue;
      const [name, handle, addresses, names] = [4, 8, 12, 16].map((o) =>
        bytes.readUInt32LE(at + o),
      );
      if (![name, handle, addresses, names].every(inImage)) continue;
      const dll = nameAt(bytes, headers.sections, name);
      if (dll !== null) found.add(dll);
    }
  }
  return [...found];
}

/** The problems of one Windows binary (an empty list when it passes), and a summary. */
export function checkWindowsBinary(file) {
  const problems = [];
  const bytes = fs.readFileSync(file);
  const headers = peHeaders(bytes);
  if (headers.machine !== AMD64) {
    problems.push(`machine is 0x${headers.machine.toString(16)}, expected x86-64 (0x8664)`);
  }
  if (headers.symbolCount !== 0) problems.push(`is not stripped (${headers.symbolCount} symbols)`);
  if (headers.linkTime !== 0) problems.push(`has a link time (${headers.linkTime}), not zero`);

  const dump = execFileSync(OBJDUMP, ['-p', file], { encoding: 'utf8', maxBuffer: 64 << 20 });
  const imported = [...dump.matchAll(/^\s*DLL Name: (\S+)$/gm)].map((m) => m[1]);
  for (const dll of imported) {
    if (!SYSTEM_DLLS.some((allowed) => allowed.test(dll))) problems.push(`imports ${dll}`);
  }
  const delayed = delayLoadedDlls(bytes, headers);
  for (const dll of delayed) {
    if (!DELAY_LOADED.includes(dll.toLowerCase())) problems.push(`delay-loads ${dll}`);
  }
  for (const dll of DELAY_LOADED) {
    if (!delayed.some((d) => d.toLowerCase() === dll)) problems.push(`does not delay-load ${dll}`);
  }
  const table = /\[Ordinal\/Name Pointer\] Table\n((?:\s*\[\s*\d+\] \S+\n)*)/.exec(dump)?.[1] ?? '';
  const exported = [...table.matchAll(/\] (\S+)/g)].map((m) => m[1]);
  if (exported.join() !== EXPORTS.join()) {
    problems.push(`exports ${exported.join(', ') || 'nothing'}, expected ${EXPORTS.join(', ')}`);
  }
  const summary = `imports ${imported.join(', ') || 'nothing'}; delay-loads ${delayed.join(', ') || 'nothing'}`;
  return { problems, summary };
}
