// Argument readers and result writers, seen through PublicKey and Signature.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import bls from './common/load.mjs';
import { throwsCoded } from './common/assert.mjs';
import { PUBLIC_KEYS, SIGNATURE, toHex } from './common/points.mjs';

const { PublicKey, Signature } = bls;
const KEY = PUBLIC_KEYS[0];

describe('byte arguments', () => {
  // Beyond the bad-input matrix's catalogue: an array-like object and two more element types.
  const elementType = (n) => `Expected a Uint8Array, got a typed array of element type ${n}`;
  const rows = [
    ['an object with a length', { length: 48 }, 'InvalidArg', 'Get TypedArray info failed'],
    ['an Int8Array', new Int8Array(48), 'InvalidArg', elementType(0)],
    ['a Float64Array', new Float64Array(6), 'InvalidArg', elementType(8)],
  ];
  for (const [name, value, code, message] of rows) {
    test(`refused: ${name}`, () => {
      throwsCoded(() => PublicKey.fromBytes(value), code, message);
      throwsCoded(() => Signature.fromBytes(value), code, message);
    });
  }

  test('a Buffer is a Uint8Array; a subarray passes exactly its own bytes', () => {
    assert.equal(PublicKey.fromBytes(Buffer.from(KEY)).toHex(), '0x' + toHex(KEY));
    const big = Buffer.alloc(200, 0xff);
    big.set(KEY, 77);
    const view = big.subarray(77, 77 + 48);
    assert.equal(PublicKey.fromBytes(view).toHex(), '0x' + toHex(KEY));
    const shifted = new Uint8Array(big.buffer, big.byteOffset + 76, 48);
    assert.throws(() => PublicKey.fromBytes(shifted), { code: 'BLST_BAD_ENCODING' });
  });

  test('an empty Uint8Array is read; decoding then refuses it', () => {
    throwsCoded(
      () => PublicKey.fromBytes(new Uint8Array(0)),
      'BLST_BAD_ENCODING',
      'Invalid encoding',
    );
  });
});

// The bad-input matrix sends its catalogue to every optional boolean; here, a flag that would have
// no effect (rejectInfinity with validation off) beside bytes that do not decode.
test('a flag is read, with no truthiness, even where it has no effect and before any decoding', () => {
  const rows = [
    [0, 'Number'],
    [1, 'Number'],
    ['true', 'String'],
    ['', 'String'],
    [{}, 'Object'],
    [[], 'Object'],
    [1n, 'BigInt'],
    [Symbol('x'), 'Symbol'],
    [() => true, 'Function'],
  ];
  for (const [value, type] of rows) {
    const message = `Cannot convert ${type} to a Boolean`;
    throwsCoded(
      () => Signature.fromBytes(new Uint8Array(3), false, value),
      'BooleanExpected',
      message,
    );
  }
});

describe('text arguments', () => {
  // Beyond the bad-input matrix's catalogue: other numbers, an object that would convert to hex
  // and a Buffer.
  const rows = [
    [42, 'Expected a String, got Number 42'],
    [-1.5, 'Expected a String, got Number -1.5'],
    [{ toString: () => '0x00' }, 'Expected a String, got Object {...}'],
    [Buffer.from('00'), 'Expected a String, got Object {...}'],
  ];
  for (const [value, message] of rows) {
    test(`refused: ${message.slice(24)}`, () => {
      throwsCoded(() => PublicKey.fromHex(value), 'StringExpected', message);
      throwsCoded(() => Signature.fromHex(value), 'StringExpected', message);
    });
  }
});

describe('hexadecimal text', () => {
  const invalid = (reason) => `Invalid hex: ${reason}`;
  // [text, reason] for text that fails before decoding the point.
  const rows = [
    ['abc', 'Odd number of digits'],
    ['a g', 'Odd number of digits'],
    ['0xabc', 'Odd number of digits'],
    ['zz', "Invalid character 'z' at position 0"],
    ['0g', "Invalid character 'g' at position 1"],
    ['0x0g', "Invalid character 'g' at position 1"],
    ['0X00', "Invalid character 'X' at position 1"],
    ['00 1', "Invalid character ' ' at position 2"],
    ['0\t', "Invalid character '\\t' at position 1"],
    ['\n0', "Invalid character '\\n' at position 0"],
    ['0\r', "Invalid character '\\r' at position 1"],
    ['\u00000', "Invalid character '\\0' at position 0"],
    ["0'", "Invalid character '\\'' at position 1"],
    ['0\\', "Invalid character '\\\\' at position 1"],
    ['"0', "Invalid character '\"' at position 0"],
    ['0\u0001', "Invalid character '\\u{1}' at position 1"],
    ['\u001b0', "Invalid character '\\u{1b}' at position 0"],
    ['0\u007f', "Invalid character '\\u{7f}' at position 1"],
    // A two-byte UTF-8 character: its first byte is shown as the Latin-1 character of that byte.
    ['é', "Invalid character 'Ã' at position 0"],
    ['0é0', "Invalid character 'Ã' at position 1"],
    // No-break space is the bytes C2 A0: the lead byte C2 is looked at first and shows as 'Â'.
    ['\u00a0', "Invalid character 'Â' at position 0"],
    // U+20AC: bytes E2 82 AC; position counts bytes, not characters.
    ['00€0', "Invalid character 'â' at position 2"],
  ];
  for (const [text, reason] of rows) {
    test(`${JSON.stringify(text)} fails with "${reason}"`, () => {
      throwsCoded(() => PublicKey.fromHex(text), 'INVALID_HEX', invalid(reason));
      throwsCoded(() => Signature.fromHex(text), 'INVALID_HEX', invalid(reason));
    });
  }

  test('digits of either case; every leading 0x is removed; empty text is zero bytes', () => {
    const lower = toHex(KEY);
    const mixed = [...lower].map((c, i) => (i % 2 ? c.toUpperCase() : c)).join('');
    for (const text of [lower, lower.toUpperCase(), mixed, '0x' + lower, '0x0x0x' + lower]) {
      assert.equal(PublicKey.fromHex(text).toHex(), '0x' + lower, text);
    }
    for (const text of ['', '0x', '0x0x']) {
      throwsCoded(() => PublicKey.fromHex(text), 'BLST_BAD_ENCODING', 'Invalid encoding');
    }
  });

  test('encoding is lowercase with one 0x prefix', () => {
    const upper = toHex(SIGNATURE).toUpperCase();
    assert.equal(Signature.fromHex(upper).toHex(), '0x' + upper.toLowerCase());
    assert.match(PublicKey.fromBytes(KEY).toHex(false), /^0x[0-9a-f]{192}$/);
  });
});

describe('byte results', () => {
  test('each call returns a new Uint8Array over its own storage', () => {
    const key = PublicKey.fromBytes(KEY);
    const a = key.toBytes();
    const b = key.toBytes();
    assert.ok(a instanceof Uint8Array && !Buffer.isBuffer(a));
    assert.notEqual(a, b);
    assert.notEqual(a.buffer, b.buffer);
    assert.equal(a.byteOffset, 0);
    assert.equal(a.buffer.byteLength, 48);
    a.fill(0);
    assert.deepEqual(b, KEY);
    assert.deepEqual(key.toBytes(), KEY);
  });

  test('every toBytes result is a view of a whole, plain, fixed-length ArrayBuffer', () => {
    // What index.d.ts declares as Uint8Array<ArrayBuffer>: no SharedArrayBuffer, no offset, no
    // resizable buffer.
    const sk = bls.SecretKey.fromKeygen(new Uint8Array(32).fill(3));
    const sig = Signature.fromBytes(SIGNATURE);
    const rows = [
      ['SecretKey', sk.toBytes(), 32],
      ['PublicKey compressed', PublicKey.fromBytes(KEY).toBytes(), 48],
      ['PublicKey uncompressed', PublicKey.fromBytes(KEY).toBytes(false), 96],
      ['Signature compressed', sig.toBytes(), 96],
      ['Signature uncompressed', sig.toBytes(false), 192],
    ];
    for (const [name, bytes, length] of rows) {
      assert.equal(Object.getPrototypeOf(bytes), Uint8Array.prototype, name);
      assert.equal(Object.getPrototypeOf(bytes.buffer), ArrayBuffer.prototype, name);
      assert.equal(bytes.buffer.resizable, false, name);
      assert.equal(bytes.byteOffset, 0, name);
      assert.equal(bytes.byteLength, length, name);
      assert.equal(bytes.buffer.byteLength, length, name);
    }
  });
});

test('errors are plain Errors with an own code property and nothing else added', () => {
  let caught;
  try {
    PublicKey.fromHex('zz');
  } catch (err) {
    caught = err;
  }
  assert.equal(Object.getPrototypeOf(caught), Error.prototype);
  assert.ok(!(caught instanceof TypeError) && !(caught instanceof RangeError));
  assert.deepEqual(Object.keys(caught), ['code']);
  assert.equal(caught.code, 'INVALID_HEX');
  assert.equal(caught.message, "Invalid hex: Invalid character 'z' at position 0");
  assert.deepEqual(Object.getOwnPropertyNames(caught).sort(), ['code', 'message', 'stack']);
});
