// Writes the seed corpus in fuzz/corpus/ from the conformance vectors and a few hand-made edge
// cases. The output is committed; run this again only when the seeds should change:
//
//   node fuzz/make-corpus.mjs [vectors-dir]     (default: test/vectors, the copies the tests use)
//
// Uncompressed forms of the vector points come from @noble/curves (a dev dependency); the G1
// points outside the subgroup are computed here with plain BigInt arithmetic.

import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { bls12_381 } from '@noble/curves/bls12-381.js';

const fuzzDir = path.dirname(fileURLToPath(import.meta.url));
const vectorsDir = path.resolve(process.argv[2] ?? path.join(fuzzDir, '..', 'test', 'vectors'));
const corpusDir = path.join(fuzzDir, 'corpus');

const readJson = (rel) => JSON.parse(fs.readFileSync(path.join(vectorsDir, rel), 'utf8'));
const fromHex = (h) => Buffer.from(h.replace(/^0x/, ''), 'hex');
const zeros = (n) => Buffer.alloc(n);
const withFirst = (buf, byte) => {
  const out = Buffer.from(buf);
  out[0] = byte;
  return out;
};

const P = bls12_381.fields.Fp.ORDER;
const R = bls12_381.fields.Fr.ORDER;

const toBytes = (n, len) => Buffer.from(n.toString(16).padStart(2 * len, '0'), 'hex');

function powMod(b, e, m) {
  let result = 1n;
  b %= m;
  while (e > 0n) {
    if (e & 1n) result = (result * b) % m;
    b = (b * b) % m;
    e >>= 1n;
  }
  return result;
}

// The first point on y^2 = x^3 + 4 with x >= start; p = 3 mod 4, so a root is a^((p+1)/4).
// Such points almost never lie in G1 (the cofactor is large), which the fuzzer's seeds want.
function g1PointFrom(start) {
  for (let x = start; ; x++) {
    const a = (x ** 3n + 4n) % P;
    const y = powMod(a, (P + 1n) / 4n, P);
    if ((y * y) % P === a) return { x, y };
  }
}

const g1Compressed = ({ x, y }) => {
  const out = toBytes(x, 48);
  out[0] |= 0x80 | (y > P - 1n - y ? 0x20 : 0);
  return out;
};
const g1Uncompressed = ({ x, y }) => Buffer.concat([toBytes(x, 48), toBytes(y, 48)]);

const verify = readJson('consensus/verify.json');
const sign = readJson('consensus/sign.json');
const aggregate = readJson('consensus/aggregate.json');
const eip2333 = readJson('eip2333.json');

const validCases = verify.filter((c) => c.name.startsWith('verify_valid_case_')).slice(0, 3);
const tamperedCases = verify
  .filter((c) => c.name.startsWith('verify_tampered_signature_'))
  .slice(0, 2);
const infinityCase = verify.find((c) => c.name === 'verify_infinity_pubkey_and_infinity_signature');

const seeds = { hex: [], scalar: [], public_key: [], signature: [] };
const add = (harness, name, bytes) => seeds[harness].push([name, Buffer.from(bytes)]);

// --- public keys (G1) ---
validCases.forEach((c, i) => add('public_key', `vector-valid-${i}`, fromHex(c.input.pubkey)));
validCases.slice(0, 2).forEach((c, i) => {
  const point = bls12_381.G1.Point.fromHex(c.input.pubkey.slice(2));
  add('public_key', `vector-valid-${i}-uncompressed`, point.toBytes(false));
});
add('public_key', 'vector-infinity', fromHex(infinityCase.input.pubkey));
add('public_key', 'identity-uncompressed', withFirst(zeros(96), 0x40));
add('public_key', 'identity-with-sign-bit', withFirst(zeros(48), 0xe0));
add(
  'public_key',
  'identity-with-trailing-bit',
  Buffer.concat([withFirst(zeros(47), 0xc0), Buffer.from([1])]),
);
add('public_key', 'x-zero', withFirst(zeros(48), 0x80));
add('public_key', 'x-equals-p', withFirst(toBytes(P, 48), toBytes(P, 48)[0] | 0x80));
const offGroup = g1PointFrom(5n);
add('public_key', 'not-in-group', g1Compressed(offGroup));
add('public_key', 'not-in-group-uncompressed', g1Uncompressed(offGroup));
add(
  'public_key',
  'compressed-length-without-flag',
  fromHex(validCases[0].input.pubkey).map((b, i) => (i === 0 ? b & 0x7f : b)),
);
add('public_key', 'truncated', fromHex(validCases[0].input.pubkey).subarray(0, 47));
add('public_key', 'empty', zeros(0));

// --- signatures (G2) ---
validCases.forEach((c, i) => add('signature', `vector-valid-${i}`, fromHex(c.input.signature)));
validCases.slice(0, 2).forEach((c, i) => {
  const point = bls12_381.G2.Point.fromHex(c.input.signature.slice(2));
  add('signature', `vector-valid-${i}-uncompressed`, point.toBytes(false));
});
tamperedCases.forEach((c, i) =>
  add('signature', `vector-tampered-${i}`, fromHex(c.input.signature)),
);
const aggregated = aggregate.find(
  (c) => typeof c.output === 'string' && !/^0xc0(00)*$/.test(c.output),
);
add('signature', 'vector-aggregate', fromHex(aggregated.output));
add('signature', 'vector-infinity', fromHex(infinityCase.input.signature));
add('signature', 'identity-uncompressed', withFirst(zeros(192), 0x40));
add('signature', 'identity-with-sign-bit', withFirst(zeros(96), 0xe0));
add('signature', 'x-zero', withFirst(zeros(96), 0x80));
add(
  'signature',
  'x-c1-equals-p',
  Buffer.concat([withFirst(toBytes(P, 48), toBytes(P, 48)[0] | 0x80), zeros(48)]),
);
add(
  'signature',
  'compressed-length-without-flag',
  fromHex(validCases[0].input.signature).map((b, i) => (i === 0 ? b & 0x7f : b)),
);
add('signature', 'empty', zeros(0));

// --- secret keys ---
const privkeys = [...new Set(sign.map((c) => c.input.privkey))];
privkeys.slice(0, 3).forEach((k, i) => add('scalar', `vector-sign-${i}`, fromHex(k)));
const zeroKey = sign.find((c) => c.name === 'sign_case_zero_privkey');
add('scalar', 'vector-zero', fromHex(zeroKey.input.privkey));
add('scalar', 'vector-eip2333-master', fromHex(eip2333[0].master_sk_hex));
add('scalar', 'vector-eip2333-child', fromHex(eip2333[0].child_sk_hex));
add('scalar', 'one', toBytes(1n, 32));
add('scalar', 'order-minus-one', toBytes(R - 1n, 32));
add('scalar', 'order', toBytes(R, 32));
add('scalar', 'all-ones', Buffer.alloc(32, 0xff));
add('scalar', 'short', toBytes(R - 1n, 32).subarray(1));
add('scalar', 'long', Buffer.concat([zeros(1), toBytes(R - 1n, 32)]));
add('scalar', 'empty', zeros(0));

// --- hex text ---
const text = (s) => Buffer.from(s, 'latin1');
add('hex', 'public-key', text(validCases[0].input.pubkey.slice(2)));
add('hex', 'secret-key-upper', text(privkeys[0].slice(2).toUpperCase()));
add('hex', 'mixed-case', text('0123456789abcdefABCDEF'));
add('hex', 'with-prefix', text(privkeys[0]));
add('hex', 'odd-length', text(privkeys[0].slice(3)));
add('hex', 'non-ascii', text('00ff\u00e9a'));
add('hex', 'nul', text('ab\u0000c'));
add('hex', 'soft-hyphen', text('\u00ad0'));
add('hex', 'quote-and-backslash', text("'\\"));
add('hex', 'trailing-space', text('abcd ef '));
add('hex', 'empty', text(''));

// Regenerated whole, so removed seeds do not linger.
fs.rmSync(corpusDir, { recursive: true, force: true });
let total = 0;
for (const [harness, list] of Object.entries(seeds)) {
  const dir = path.join(corpusDir, harness);
  fs.mkdirSync(dir, { recursive: true });
  const seen = new Set();
  for (const [name, bytes] of list) {
    const key = bytes.toString('hex');
    if (seen.has(key)) throw new Error(`${harness}/${name} duplicates another seed`);
    seen.add(key);
    fs.writeFileSync(path.join(dir, name), bytes);
    total++;
  }
}
console.log(`wrote ${total} seeds into ${path.relative(process.cwd(), corpusDir) || corpusDir}`);
