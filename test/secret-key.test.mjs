// SecretKey: decoding, key generation and derivation, signing, and the conformance vectors.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { describe, test } from 'node:test';
import bls from './common/load.mjs';
import { throwsCoded } from './common/assert.mjs';
import { GROUP_ORDER } from './common/keys.mjs';
import { fromBig, hex, toHex } from './common/points.mjs';
import { readVectors } from './common/vectors.mjs';

const { SecretKey, PublicKey, Signature } = bls;
const scalarHex = (n) => toHex(fromBig(n, 32));
const KEY_HEX = '47b8192d77bf871b62e87859d653922725724a5c031afeabc60bcef5ff665138';
const KEY = hex(KEY_HEX);
const BAD = ['BLST_BAD_ENCODING', 'Invalid encoding'];

describe('decoding', () => {
  // [name, bytes hex, accepted]
  const rows = [
    ['a typical key', KEY_HEX, true],
    ['1', '00'.repeat(31) + '01', true],
    ['r - 1', scalarHex(GROUP_ORDER - 1n), true],
    ['zero', '00'.repeat(32), false],
    ['r', scalarHex(GROUP_ORDER), false],
    ['r + 1', scalarHex(GROUP_ORDER + 1n), false],
    ['all ones', 'ff'.repeat(32), false],
    ['31 bytes', KEY_HEX.slice(2), false],
    ['33 bytes', KEY_HEX + '00', false],
    ['empty', '', false],
  ];
  for (const [name, text, accepted] of rows) {
    test(name, () => {
      const bytes = hex(text);
      if (accepted) {
        assert.deepEqual(SecretKey.fromBytes(bytes).toBytes(), bytes);
        assert.equal(SecretKey.fromBytes(bytes).toHex(), '0x' + text);
        assert.equal(SecretKey.fromHex(text).toHex(), '0x' + text);
      } else {
        throwsCoded(() => SecretKey.fromBytes(bytes), ...BAD);
        throwsCoded(() => SecretKey.fromHex('0x' + text), ...BAD);
      }
    });
  }

  test('hex text: prefixes, case, and the failures before decoding', () => {
    const expected = '0x' + KEY_HEX;
    for (const text of [
      KEY_HEX,
      '0x' + KEY_HEX,
      '0x0x' + KEY_HEX,
      KEY_HEX.toUpperCase(),
      '0x' + KEY_HEX.toUpperCase(),
    ]) {
      assert.equal(SecretKey.fromHex(text).toHex(), expected, text);
    }
    throwsCoded(
      () => SecretKey.fromHex('0X' + KEY_HEX),
      'INVALID_HEX',
      "Invalid hex: Invalid character 'X' at position 1",
    );
    throwsCoded(
      () => SecretKey.fromHex(KEY_HEX.slice(1)),
      'INVALID_HEX',
      'Invalid hex: Odd number of digits',
    );
    throwsCoded(
      () => SecretKey.fromHex(KEY),
      'StringExpected',
      'Expected a String, got Object {...}',
    );
  });

  // Text of a key's length is decoded without branching on its digits, and only invalid text goes
  // through the decoder that names the failure: the failures are those of any other hex text.
  test("hex text of a key's length: the same failures as other hex text", () => {
    const invalidAt = (c, position) => [
      'INVALID_HEX',
      `Invalid hex: Invalid character ${c} at position ${position}`,
    ];
    const rows = [
      // the characters next to each range of digits, first and last
      ...['/', ':', '@', 'G', '`', 'g'].flatMap((c) => [
        ['0x' + c + KEY_HEX.slice(1), invalidAt(`'${c}'`, 0)],
        ['0x' + KEY_HEX.slice(0, 63) + c, invalidAt(`'${c}'`, 63)],
      ]),
      // bytes that setting bit 5 would turn into digits
      ['0x' + KEY_HEX.slice(0, 10) + '\u0010' + KEY_HEX.slice(11), invalidAt("'\\u{10}'", 10)],
      ['0x' + KEY_HEX.slice(0, 10) + '\u0019' + KEY_HEX.slice(11), invalidAt("'\\u{19}'", 10)],
      ['0xé' + KEY_HEX.slice(2), invalidAt("'Ã'", 0)],
      ['x0' + KEY_HEX, invalidAt("'x'", 0)],
      ['0x0X' + KEY_HEX, invalidAt("'X'", 1)],
      // a key's length of text that is not a prefix and 64 digits
      ['0x0x' + KEY_HEX.slice(2), BAD],
      ['00' + KEY_HEX, BAD],
    ];
    for (const [text, [code, message]] of rows) {
      throwsCoded(() => SecretKey.fromHex(text), code, message);
    }
  });

  test('errors never carry key material', () => {
    const nearly = KEY_HEX.slice(0, 62) + 'zz';
    assert.throws(
      () => SecretKey.fromHex(nearly),
      (err) => !err.message.includes(KEY_HEX.slice(0, 8)),
    );
    assert.throws(
      () => SecretKey.fromBytes(hex(KEY_HEX + '00')),
      (err) => err.message === 'Invalid encoding',
    );
  });

  test('byte results are copies', () => {
    const key = SecretKey.fromBytes(KEY);
    const a = key.toBytes();
    a.fill(0);
    assert.deepEqual(key.toBytes(), KEY);
    assert.notEqual(key.toBytes().buffer, key.toBytes().buffer);
  });
});

describe('key generation', () => {
  const ikm = Uint8Array.from({ length: 32 }, (_, i) => i + 1);

  test('ikm needs at least 32 bytes and has no upper limit', () => {
    throwsCoded(() => SecretKey.fromKeygen(ikm.subarray(0, 31)), ...BAD);
    throwsCoded(() => SecretKey.fromKeygen(new Uint8Array(0), new Uint8Array(8)), ...BAD);
    assert.ok(SecretKey.fromKeygen(ikm) instanceof SecretKey);
    assert.ok(SecretKey.fromKeygen(new Uint8Array(4096).fill(7)) instanceof SecretKey);
  });

  test('info up to 64 KiB; one byte more is refused before key generation', () => {
    const atBound = SecretKey.fromKeygen(ikm, new Uint8Array(64 * 1024).fill(1));
    assert.notEqual(
      atBound.toHex(),
      SecretKey.fromKeygen(ikm, new Uint8Array(64 * 1024 - 1).fill(1)).toHex(),
    );
    throwsCoded(() => SecretKey.fromKeygen(ikm, new Uint8Array(64 * 1024 + 1)), ...BAD);
    // The ikm check still comes first, and the bound holds for a Buffer too.
    throwsCoded(() => SecretKey.fromKeygen(ikm.subarray(0, 31), new Uint8Array(8)), ...BAD);
    throwsCoded(() => SecretKey.fromKeygen(ikm, Buffer.alloc(64 * 1024 + 1)), ...BAD);
  });

  test('inputs larger than a thread stack, on the main thread and in a worker', () => {
    const child = fileURLToPath(new URL('./fixtures/large-inputs.mjs', import.meta.url));
    const run = spawnSync(process.execPath, [child], { encoding: 'utf8', timeout: 300_000 });
    assert.equal(run.signal, null, `killed by ${run.signal}\n${run.stderr}`);
    assert.equal(run.status, 0, run.stderr);
    assert.deepEqual(run.stdout.trim().split('\n'), ['main thread ok', 'worker ok']);
  });

  test('absent, undefined, null and empty info give one key; other info another', () => {
    const base = SecretKey.fromKeygen(ikm).toHex();
    assert.equal(SecretKey.fromKeygen(ikm, undefined).toHex(), base);
    assert.equal(SecretKey.fromKeygen(ikm, null).toHex(), base);
    assert.equal(SecretKey.fromKeygen(ikm, new Uint8Array(0)).toHex(), base);
    assert.equal(SecretKey.fromKeygen(Uint8Array.from(ikm)).toHex(), base, 'deterministic');
    const other = SecretKey.fromKeygen(ikm, Uint8Array.of(1)).toHex();
    assert.notEqual(other, base);
    assert.equal(SecretKey.fromKeygen(ikm, Uint8Array.of(1)).toHex(), other);
    assert.notEqual(SecretKey.fromKeygen(Uint8Array.from(ikm).fill(9, 31)).toHex(), base);
  });

  test('info is read as a byte argument before the length of ikm is checked', () => {
    throwsCoded(
      () => SecretKey.fromKeygen(ikm.subarray(0, 3), [1]),
      'InvalidArg',
      'Get TypedArray info failed',
    );
  });

  test('deriveMasterEip2333 needs at least 32 bytes', () => {
    throwsCoded(() => SecretKey.deriveMasterEip2333(ikm.subarray(0, 31)), ...BAD);
    assert.ok(SecretKey.deriveMasterEip2333(ikm) instanceof SecretKey);
  });
});

describe('child derivation', () => {
  const parent = SecretKey.fromBytes(KEY);
  const child = (index) => parent.deriveChildEip2333(index).toHex();

  test('any Number is read as unsigned 32-bit, as the host converts it', () => {
    assert.equal(child(-1), child(4294967295));
    assert.equal(child(1.5), child(1));
    assert.equal(child(2.9), child(2));
    assert.equal(child(4294967296), child(0));
    assert.equal(child(NaN), child(0));
    assert.equal(child(Infinity), child(0));
    assert.notEqual(child(0), child(1));
  });

  test('the parent is unchanged and the child is a SecretKey', () => {
    const c = parent.deriveChildEip2333(0);
    assert.ok(c instanceof SecretKey);
    assert.equal(parent.toHex(), '0x' + KEY_HEX);
  });

  test('a subclass parent gets a plain SecretKey child', () => {
    class Mine extends SecretKey {}
    const mine = Mine.fromBytes(KEY);
    assert.ok(mine instanceof Mine);
    const c = mine.deriveChildEip2333(7);
    assert.equal(Object.getPrototypeOf(c), SecretKey.prototype);
    assert.equal(c.toHex(), child(7));
  });
});

describe('signing and public keys', () => {
  const key = SecretKey.fromBytes(KEY);

  test('any message length, deterministic, result in G2', () => {
    for (const msg of [new Uint8Array(0), Uint8Array.of(1), new Uint8Array(1000).fill(3)]) {
      const sig = key.sign(msg);
      assert.ok(sig instanceof Signature);
      assert.equal(sig.sigValidate(), undefined);
      assert.equal(key.sign(Uint8Array.from(msg)).toHex(), sig.toHex());
    }
    assert.notEqual(key.sign(Uint8Array.of(1)).toHex(), key.sign(Uint8Array.of(2)).toHex());
  });

  test('toPublicKey gives a valid compressed key', () => {
    const pk = key.toPublicKey();
    assert.ok(pk instanceof PublicKey);
    assert.equal(pk.keyValidate(), undefined);
    const bytes = pk.toBytes();
    assert.equal(bytes.length, 48);
    assert.equal(bytes[0] & 0x80, 0x80);
    assert.equal(key.toPublicKey().toHex(), pk.toHex());
  });
});

describe('conformance vectors', () => {
  test('consensus sign vectors', () => {
    for (const { name, input, output } of readVectors('consensus/sign.json')) {
      const message = hex(input.message);
      if (output === null) {
        assert.throws(
          () => SecretKey.fromHex(input.privkey).sign(message),
          { code: 'BLST_BAD_ENCODING' },
          name,
        );
        assert.throws(
          () => SecretKey.fromBytes(hex(input.privkey)),
          { code: 'BLST_BAD_ENCODING' },
          name,
        );
      } else {
        const key = SecretKey.fromHex(input.privkey);
        assert.equal(key.sign(message).toHex(), output, name);
        assert.equal(SecretKey.fromBytes(hex(input.privkey)).sign(message).toHex(), output, name);
      }
    }
  });

  test('EIP-2333 master and child keys', () => {
    for (const c of readVectors('eip2333.json')) {
      const master = SecretKey.deriveMasterEip2333(hex(c.seed));
      assert.equal(master.toHex(), c.master_sk_hex);
      assert.equal(BigInt(master.toHex()), BigInt(c.master_sk));
      const child = master.deriveChildEip2333(c.child_index);
      assert.equal(child.toHex(), c.child_sk_hex);
      assert.equal(BigInt(child.toHex()), BigInt(c.child_sk));
    }
  });
});
