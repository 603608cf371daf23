'use strict';
// The smoke checks of korvane-sig against the consensus vectors in test/vectors/consensus/:
// signing, verification, aggregation, aggregate and fast aggregate verification, and batch
// verification (synchronous and on the worker pool) of sets made from the vectors, and the finder
// of the bad sets among them. Run on an installed package from smoke.cjs and smoke.mjs (by
// scripts/ci/test-node-matrix.sh under old and new Node.js releases, and by scripts/ci/test-pack.sh
// after each install), on a prebuilt binary loaded directly from prebuilt.cjs (by
// scripts/ci/test-prebuilt.sh under Debian 11's Node.js 12.22), and in a browser page by
// test/browser.test.mjs (which gives it an `assert` of its own and the vectors as fetched), so they
// use no syntax or module newer than Node.js 12 has, and no Node.js module outside readVectors.

const assert = require('assert');

const hex = (text) => {
  const digits = text.replace(/^0x/, '');
  const bytes = new Uint8Array(digits.length >> 1);
  for (let i = 0; i < bytes.length; i++) bytes[i] = parseInt(digits.substr(2 * i, 2), 16);
  return bytes;
};

// Decodes as a consensus client does (validation on); a refusal to decode is the answer false.
function decodeOrNull(make) {
  try {
    return make();
  } catch {
    return null;
  }
}

/**
 * The vectors of `vectorsDir` as runChecks reads them: `counts`, the cases per file from the
 * vectors' own count file beside their folder, and `cases(name)`, the cases of one file.
 */
function readVectors(vectorsDir) {
  const fs = require('fs');
  const path = require('path');
  const json = (file) => JSON.parse(fs.readFileSync(file, 'utf8'));
  return {
    counts: json(path.join(vectorsDir, '..', 'cases.json')),
    cases: (name) => json(path.join(vectorsDir, `${name}.json`)),
  };
}

/**
 * Runs every check with `bls` (the package's exports, however they were loaded) on the vectors
 * (a folder, or what readVectors returns); resolves to a line saying how many cases passed under
 * `host` (by default this Node.js), or rejects with the first failure.
 */
async function runChecks(bls, vectors, host) {
  const { PublicKey, SecretKey, Signature } = bls;
  const { counts, cases: casesOf } = typeof vectors === 'string' ? readVectors(vectors) : vectors;
  // A file that is missing or cut short fails instead of checking less.
  const read = (name) => {
    const cases = casesOf(name);
    const expected = counts[`consensus/${name}.json`];
    assert.strictEqual(
      cases.length,
      expected,
      `${name}.json: ${cases.length} cases, not ${expected}`,
    );
    return cases;
  };
  let checked = 0;

  const sets = [];
  for (const { name, input, output } of read('sign')) {
    const message = hex(input.message);
    if (output === null) {
      assert.throws(() => SecretKey.fromHex(input.privkey), { code: 'BLST_BAD_ENCODING' }, name);
    } else {
      const sk = SecretKey.fromBytes(hex(input.privkey));
      const sig = sk.sign(message);
      assert.strictEqual(sig.toHex(), output, name);
      const pk = sk.toPublicKey();
      assert.strictEqual(bls.verify(message, pk, sig, true, true), true, `${name} verifies`);
      sets.push({ msg: message, pk, sig: Signature.fromHex(output, true) });
    }
    checked++;
  }

  for (const { name, input, output } of read('verify')) {
    const pk = decodeOrNull(() => PublicKey.fromHex(input.pubkey, true));
    const sig = decodeOrNull(() => Signature.fromHex(input.signature, true));
    const message = hex(input.message);
    assert.strictEqual(pk && sig ? bls.verify(message, pk, sig) : false, output, name);
    if (output) sets.push({ msg: message, pk, sig });
    checked++;
  }

  for (const { name, input, output } of read('aggregate')) {
    const sigs = input.map((s) => Signature.fromHex(s, true, false));
    if (output === null) {
      assert.throws(() => bls.aggregateSignatures(sigs, true), { code: /^BLST_/ }, name);
    } else {
      assert.strictEqual(bls.aggregateSignatures(sigs, true).toHex(), output, name);
      assert.strictEqual(
        bls.aggregateSerializedSignatures(input.map(hex), true).toHex(),
        output,
        name,
      );
    }
    checked++;
  }

  for (const { name, input, output } of read('aggregate_verify')) {
    const pks = input.pubkeys.map((k) => decodeOrNull(() => PublicKey.fromHex(k, true)));
    const sig = decodeOrNull(() => Signature.fromHex(input.signature, true));
    const answer =
      sig && pks.every(Boolean) ? bls.aggregateVerify(input.messages.map(hex), pks, sig) : false;
    assert.strictEqual(answer, output, name);
    checked++;
  }

  for (const { name, input, output } of read('fast_aggregate_verify')) {
    const pks = input.pubkeys.map((k) => decodeOrNull(() => PublicKey.fromHex(k, true)));
    const sig = decodeOrNull(() => Signature.fromHex(input.signature, true));
    const answer =
      sig && pks.every(Boolean) ? bls.fastAggregateVerify(hex(input.message), pks, sig) : false;
    assert.strictEqual(answer, output, name);
    checked++;
  }

  // The sets of the signing and verification vectors that hold, as one batch; then the same batch
  // with two signatures swapped, and with each set in turn given the next set's signature (a valid
  // signature, over the wrong message); synchronously and on the worker pool.
  assert.ok(sets.length >= 10, `only ${sets.length} sets`);
  const withSig = (set, sig) => ({ msg: set.msg, pk: set.pk, sig });
  const swapped = sets.slice();
  swapped[0] = withSig(sets[0], sets[1].sig);
  swapped[1] = withSig(sets[1], sets[0].sig);
  const batches = [
    ['valid sets', sets, true],
    ['swapped signatures', swapped, false],
  ];
  sets.forEach((set, i) => {
    const bad = sets.slice();
    bad[i] = withSig(set, sets[(i + 1) % sets.length].sig);
    batches.push([`set ${i} bad`, bad, false]);
  });
  for (const [what, batch, want] of batches) {
    assert.strictEqual(
      bls.verifyMultipleAggregateSignatures(batch, true, true),
      want,
      `batch, ${what}`,
    );
  }
  const settled = await Promise.all(
    batches.map(([, batch]) => bls.asyncVerifyMultipleAggregateSignatures(batch, true, true)),
  );
  batches.forEach(([what, , want], i) =>
    assert.strictEqual(settled[i], want, `async batch, ${what}`),
  );
  const each = bls.verifyMultipleAggregateSignaturesEach(swapped);
  assert.deepStrictEqual(
    each,
    swapped.map((_, i) => i > 1),
    'the bad sets are found',
  );
  checked += 2 * batches.length + 1;

  return `${checked} checks of the vectors and of batches of ${sets.length} sets passed under ${host || `Node.js ${process.version}`}`;
}

module.exports = { runChecks, readVectors };
