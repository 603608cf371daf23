// The bad-input matrix: a catalogue of bad values, the call sites of every exported function and
// method with the reader at each slot, and what each reader makes of each value. The test
// (test/bad-input.test.mjs) asserts the outcomes; scripts/ci/bad-input-hosts.mjs runs the same
// calls under other JavaScript hosts and compares what they give with Node's.
import { types } from 'node:util';
import bls from './load.mjs';
import { GROUP_ORDER, message, secretKey, signatureSets } from './keys.mjs';
import {
  G1_IDENTITY,
  G1_IDENTITY_UNCOMPRESSED,
  G1_NOT_IN_GROUP,
  G2_IDENTITY,
  G2_IDENTITY_UNCOMPRESSED,
  G2_NOT_IN_GROUP,
  fromBig,
  toBig,
  toHex,
} from './points.mjs';

const { SecretKey, PublicKey, Signature } = bls;
const CLASSES = [SecretKey, PublicKey, Signature];

// --- values the valid calls use --------------------------------------------------------------

export const MSG = message(1);
const SK_BYTES = new Uint8Array(32).fill(7);
const SK = SecretKey.fromBytes(SK_BYTES);
const [SK_A, SK_B] = [secretKey(1), secretKey(2)];
const [PK_A, PK_B] = [SK_A.toPublicKey(), SK_B.toPublicKey()];
const [SIG_A, SIG_B] = [SK_A.sign(MSG), SK_B.sign(MSG)];
const PK_INFINITY = PublicKey.fromBytes(G1_IDENTITY);
const SIG_INFINITY = Signature.fromBytes(G2_IDENTITY);
const SIG_OFF_GROUP = Signature.fromBytes(G2_NOT_IN_GROUP);
const IKM = new Uint8Array(32).fill(9);
const INFO = Uint8Array.of(1, 2, 3);
const MSGS = [message(10), message(11)];
const SUM_AB = bls.aggregateSignatures([SIG_A, SIG_B]);
const MSGS_SIG = bls.aggregateSignatures([SK_A.sign(MSGS[0]), SK_B.sign(MSGS[1])]);
// Two signatures of one message: their blinded sum verifies for it under the blinded key sum.
export const PAIRS = [
  { pk: PK_A, sig: SIG_A.toBytes() },
  { pk: PK_B, sig: SIG_B.toBytes() },
];
// Per-set answers: the second set carries the first one's signature.
const [SET_0, SET_1] = signatureSets(2);
const EACH_SETS = [SET_0, { ...SET_1, sig: SET_0.sig }];
const hexOf = (bytes) => '0x' + toHex(bytes);

// Threshold keys over the polynomial f(x) = SK_A + SK_B·x, computed here: the share at x, its
// key and its signature of MSG. The shares at ids 1 and 2 recover SK_A, PK_A and SIG_A.
const [A, B] = [SK_A, SK_B].map((k) => toBig(k.toBytes()));
const scalarKey = (n) =>
  SecretKey.fromBytes(fromBig(((n % GROUP_ORDER) + GROUP_ORDER) % GROUP_ORDER, 32));
const share = (x) => scalarKey(A + B * x);
const idBytes = (n) => fromBig(BigInt(n), 32);
const [SHARE_1, SHARE_2] = [share(1n), share(2n)];
const POP_A = SK_A.popProve();

// One instance of each class, for the "wrong class" rows.
const INSTANCES = {
  SecretKey: secretKey(50),
  PublicKey: secretKey(50).toPublicKey(),
  Signature: secretKey(50).sign(MSG),
};

// --- the catalogue ---------------------------------------------------------------------------

// Exceptions thrown by the catalogue's getters and traps, recognised when they come back out.
const OWN = new WeakSet();
const ownError = (what) => {
  const err = new Error(`${what} refuses`);
  OWN.add(err);
  return err;
};

function throwingGetter() {
  const fail = (name) => () => {
    throw ownError(`getter ${name}`);
  };
  // The fields that the plain-object readers look at.
  return Object.defineProperties(
    {},
    {
      msg: { get: fail('msg') },
      pk: { get: fail('pk') },
      sig: { get: fail('sig') },
    },
  );
}

function throwingProxy() {
  // The handler is itself a Proxy, so every trap exists and throws.
  const handler = new Proxy(
    {},
    {
      get: (_, trap) => () => {
        throw ownError(`trap ${String(trap)}`);
      },
    },
  );
  return new Proxy({}, handler);
}

function detached() {
  const bytes = new Uint8Array(48);
  structuredClone(bytes.buffer, { transfer: [bytes.buffer] });
  return bytes;
}

// Over shared memory: the slot's own valid bytes when it takes bytes, else zeros.
function shared(valid) {
  const source = valid instanceof Uint8Array ? valid : new Uint8Array(48);
  const bytes = new Uint8Array(new SharedArrayBuffer(source.length));
  bytes.set(source);
  return bytes;
}

const isPlain = (v) =>
  v !== null && typeof v === 'object' && Object.getPrototypeOf(v) === Object.prototype;
const canTwin = (v) => Array.isArray(v) || isPlain(v) || CLASSES.some((C) => v instanceof C);

// A frozen equivalent of the slot's valid value where one exists (arrays, plain objects,
// instances; readers never write, so freezing must change nothing), else a frozen {}.
function frozen(valid) {
  if (!canTwin(valid)) return Object.freeze({});
  if (Array.isArray(valid)) return Object.freeze([...valid]);
  if (isPlain(valid)) return Object.freeze({ ...valid });
  const Class = CLASSES.find((C) => valid instanceof C);
  return Object.freeze(Class.fromBytes(valid.toBytes()));
}

// What the readers need to know of each value:
// - type: the name that conversion messages give its JavaScript type; shown: what the text
//   reader's message adds after that name;
// - bytes: how the byte-view reader fares: 'ref' the host refuses a reference to this primitive;
//   'info' no typed-array information (the host does make references to symbols and objects);
//   a number: the element type of another typed array; 'empty' read as zero bytes (the storage was
//   transferred away); 'same' read as the slot's valid bytes;
// - array: 'empty' or 'hole' (a sparse array whose first slot reads as undefined);
// - u32: what the unsigned 32-bit reader makes of a Number;
// - class: the add-on class of an instance; own: reading any field throws its own exception;
//   twin: a frozen equivalent of the valid value where there is one (see frozen()).
const OBJECT = { type: 'Object', shown: ' {...}', bytes: 'info' };
const ARRAY = { type: 'Object', shown: ' [...]', bytes: 'info' };
export const CATALOGUE = [
  { name: 'undefined', make: () => undefined, type: 'Undefined', bytes: 'ref' },
  { name: 'null', make: () => null, type: 'Null', bytes: 'ref' },
  { name: 'true', make: () => true, type: 'Boolean', shown: ' true', bytes: 'ref' },
  { name: '0', make: () => 0, type: 'Number', shown: ' 0', bytes: 'ref', u32: 0 },
  { name: '-1', make: () => -1, type: 'Number', shown: ' -1', bytes: 'ref', u32: 4294967295 },
  { name: 'NaN', make: () => NaN, type: 'Number', shown: ' NaN', bytes: 'ref', u32: 0 },
  { name: '1n', make: () => 1n, type: 'BigInt', bytes: 'ref' },
  { name: '""', make: () => '', type: 'String', bytes: 'ref' },
  { name: '"0x"', make: () => '0x', type: 'String', bytes: 'ref' },
  { name: 'Symbol', make: () => Symbol('bad'), type: 'Symbol', bytes: 'info' },
  // An arrow function: an object to the readers, but not a constructor.
  {
    name: 'function',
    make: () => () => true,
    type: 'Function',
    shown: ' [Function]',
    bytes: 'info',
  },
  { name: '{}', make: () => ({}), ...OBJECT },
  { name: '[]', make: () => [], ...ARRAY, array: 'empty' },
  // biome-ignore lint/suspicious/noSparseArray: the holes are the case
  { name: 'sparse array', make: () => [, ,], ...ARRAY, array: 'hole' },
  { name: 'Uint8ClampedArray', make: () => new Uint8ClampedArray(48), ...OBJECT, bytes: 2 },
  { name: 'Uint16Array', make: () => new Uint16Array(24), ...OBJECT, bytes: 4 },
  { name: 'DataView', make: () => new DataView(new ArrayBuffer(48)), ...OBJECT },
  { name: 'ArrayBuffer', make: () => new ArrayBuffer(48), ...OBJECT },
  { name: 'detached Uint8Array', make: detached, ...OBJECT, bytes: 'empty' },
  { name: 'shared Uint8Array', make: shared, ...OBJECT, bytes: 'same' },
  ...CLASSES.map((C) => ({
    name: `a ${C.name}`,
    make: () => INSTANCES[C.name],
    ...OBJECT,
    class: C.name,
  })),
  { name: 'throwing getter', make: throwingGetter, ...OBJECT, own: true },
  { name: 'throwing Proxy', make: throwingProxy, ...OBJECT, own: true },
  { name: 'frozen object', make: frozen, ...OBJECT, twin: true },
];
const UNDEFINED = CATALOGUE[0];

// --- expected outcomes, per reader -----------------------------------------------------------

// A reader maps a catalogue value to its outcome: a failure, OWN_EXCEPTION, null (the row does
// not apply: not a wrong class), or the name of an outcome the call site defines for its slot:
// 'valid' (the site's valid result), 'empty' (zero bytes, an empty text or an empty list),
// 'absent' (an optional argument left out), 'true', 'number' (the u32 reading).
const fails = (code, message) => ({ throws: code, message });
const OWN_EXCEPTION = { throws: 'its own exception' };
const absent = (v) => v.type === 'Undefined' || v.type === 'Null';

function bytes(v) {
  switch (v.bytes) {
    case 'ref':
      return fails('InvalidArg', 'Failed to create reference from Buffer');
    case 'info':
      return fails('InvalidArg', 'Get TypedArray info failed');
    case 'empty':
      return 'empty';
    case 'same':
      return 'valid';
    default:
      return fails(
        'InvalidArg',
        `Expected a Uint8Array, got a typed array of element type ${v.bytes}`,
      );
  }
}
const optionalBytes = (v) => (absent(v) ? 'absent' : bytes(v));
// Both "" and "0x" leave no digits once the prefix is removed: zero bytes.
const text = (v) =>
  v.type === 'String'
    ? 'empty'
    : fails('StringExpected', `Expected a String, got ${v.type}${v.shown ?? ''}`);
// No truthiness: only undefined, null and booleans pass.
const optionalBool = (v) => {
  if (absent(v)) return 'absent';
  return v.type === 'Boolean'
    ? 'true'
    : fails('BooleanExpected', `Cannot convert ${v.type} to a Boolean`);
};
// Any Number, reduced modulo 2^32 by the host; nothing else.
const u32 = (v) =>
  v.type === 'Number'
    ? 'number'
    : fails('NumberExpected', `Cannot convert ${v.type} to an unsigned 32-bit integer`);
const instance = (C) => (v) =>
  v.class === C ? null : fails('InvalidArg', `Failed to recover \`${C}\` type from napi value`);
const thisOf = (C) => (v) =>
  v.class === C
    ? null
    : fails('InvalidArg', `Failed to unwrap exclusive reference of \`${C}\` type from napi value`);
// A static factory constructs with its `this`. The code is the host's status for
// napi_new_instance on a non-function, InvalidArg on this host. A function is left out: the
// factory calls it as a constructor, so what comes out is the engine's or the function's own.
const factory = (C) => (v) =>
  v.type === 'Function' ? null : fails('InvalidArg', `Failed to create instance of class \`${C}\``);
const arrayOf = (element) => (v) => {
  if (v.array === 'empty') return 'empty';
  if (v.array === 'hole') return element(UNDEFINED);
  return fails('InvalidArg', 'Given napi value is not an array');
};
// A plain object element: its first field is read first. undefined and null cannot be read at
// all; other values (primitives are coerced by the host) simply lack the field.
const setOf = (T, first) => (v) => {
  if (v.own) return OWN_EXCEPTION;
  if (absent(v))
    return fails(
      'ObjectExpected',
      `Failed to get property with field \`${first}\` on ${T}.${first}`,
    );
  return fails('InvalidArg', `Missing field \`${first}\``);
};
const held = (C) => (v) =>
  v.class === C
    ? null
    : fails('InvalidArg', `Unwrap value [korvane_sig::${C}] from class Reference failed`);
// A field of a plain object: undefined is missing (no suffix); null and the rest are converted,
// and a failure names the field.
const field = (T, name, reader) => (v) => {
  if (v.type === 'Undefined') return fails('InvalidArg', `Missing field \`${name}\``);
  const out = reader(v);
  return out?.throws ? { ...out, message: `${out.message} on ${T}.${name}` } : out;
};
// Beyond the fetched argument count: never looked at.
const ignored = () => 'valid';
// A threshold id: a Number (the catalogue's, 0, −1 and NaN, are none of 1 … 2^32 − 1), or the
// byte reader's outcome, where a Uint8Array must hold 32 bytes (the shared copy holds the slot's
// valid bytes when the valid id is a Uint8Array, else 48 zeros); no other type.
const NOT_AN_ID = new Set([
  'Undefined',
  'Null',
  'Boolean',
  'String',
  'Symbol',
  'Function',
  'BigInt',
]);
const id = (validIsBytes) => (v) => {
  if (v.type === 'Number') return BAD_SCALAR;
  if (NOT_AN_ID.has(v.type))
    return fails('InvalidArg', `Expected an id (a Number or a Uint8Array), got ${v.type}`);
  const out = bytes(v);
  if (out === 'empty' || (out === 'valid' && !validIsBytes)) return BAD_ENCODING;
  return out;
};
// key.split's threshold and count: a Number (the catalogue's are all out of range) is
// refused with the argument's own message; anything else as the unsigned 32-bit reader does.
const splitArgument = (message) => (v) =>
  v.type === 'Number' ? fails('InvalidArg', message) : u32(v);
const THRESHOLD_RANGE = 'Threshold must be an integer from 1 to count';
const COUNT_RANGE = 'Count must be an integer from 1 to 4294967295';

// --- outcomes of calls -----------------------------------------------------------------------

function show(value) {
  const Class = CLASSES.find((C) => value instanceof C);
  if (Class) return `${Class.name} ${value.toHex()}`;
  if (value instanceof Uint8Array) return `Uint8Array ${toHex(value)}`;
  if (Array.isArray(value)) return `array ${JSON.stringify(value)}`;
  if (isPlain(value) && 'shares' in value) {
    const kinds = (list) => [...new Set(list.map((v) => v?.constructor?.name))].join(',');
    const { shares, commitments } = value;
    return `split: ${shares.length} ${kinds(shares)} shares, ${commitments.length} ${kinds(commitments)} commitments`;
  }
  if (isPlain(value) && 'pk' in value) {
    const verifies =
      value.pk instanceof PublicKey &&
      value.sig instanceof Signature &&
      bls.verify(MSG, value.pk, value.sig);
    return `pair {${Object.keys(value)}} verifying ${verifies}`;
  }
  return `${typeof value} ${String(value)}`;
}
const returns = (value) => ({ returns: show(value) });
const instanceOf = (C, bytes) => ({ returns: `${C} ${hexOf(bytes)}` });
const TRUE = { returns: 'boolean true' };
const FALSE = { returns: 'boolean false' };
const UNDEFINED_RESULT = { returns: 'undefined undefined' };
const PAIR = 'pair {pk,sig} verifying true';
const BAD_ENCODING = fails('BLST_BAD_ENCODING', 'Invalid encoding');
const MISMATCH = fails('BLST_AGGR_TYPE_MISMATCH', 'Aggregation type mismatch');
const INFINITY = fails('BLST_PK_IS_INFINITY', 'Public key is infinity');
const NOT_IN_GROUP = fails('BLST_POINT_NOT_IN_GROUP', 'Point not in group');
const BAD_SCALAR = fails('BLST_BAD_SCALAR', 'Invalid scalar');
const EQUAL_IDS = fails('InvalidArg', 'Two ids are equal');
const NO_INFO = returns(SecretKey.fromKeygen(IKM));
const SIG_IDENTITY = instanceOf('Signature', G2_IDENTITY);

function thrown(err) {
  if (OWN.has(err)) return OWN_EXCEPTION;
  if (
    err instanceof Error &&
    Object.getPrototypeOf(err) === Error.prototype &&
    typeof err.code === 'string'
  ) {
    return fails(err.code, err.message);
  }
  return { unexpected: `${err?.constructor?.name}: ${err?.message}`, code: err?.code };
}

// Copies of the byte inputs of a call: typed arrays, DataViews and buffers, and the encodings of
// add-on instances, found in `this`, the arguments and the elements and fields of arrays and plain
// objects (such as signature sets). Strings cannot change. Accessors and Proxies are passed over:
// reading them runs the catalogue's throwing code. Returns the function that lists, by path, the
// inputs that no longer hold the same bytes.
function keepInputs(thisValue, args) {
  const kept = [];
  const bytesOf = (v) => {
    if (ArrayBuffer.isView(v)) {
      // Storage transferred away leaves an empty view over a buffer that can no longer be viewed.
      if (v.byteLength === 0) return new Uint8Array(0);
      return new Uint8Array(v.buffer, v.byteOffset, v.byteLength).slice();
    }
    if (types.isAnyArrayBuffer(v)) return new Uint8Array(v).slice();
    const Class = CLASSES.find((C) => v instanceof C);
    return Class ? Class.prototype.toBytes.call(v) : null;
  };
  const visit = (v, path) => {
    if (v === null || typeof v !== 'object' || types.isProxy(v)) return;
    const bytes = bytesOf(v);
    if (bytes) return kept.push({ path, v, bytes });
    const isArray = Array.isArray(v);
    if (!isArray && !isPlain(v)) return;
    for (const [key, d] of Object.entries(Object.getOwnPropertyDescriptors(v))) {
      if (!('value' in d) || (isArray && key === 'length')) continue;
      visit(d.value, isArray ? `${path}[${key}]` : `${path}.${key}`);
    }
  };
  visit(thisValue, 'this');
  args.forEach((arg, i) => visit(arg, `argument ${i}`));
  return () =>
    kept.filter(({ v, bytes }) => toHex(bytesOf(v)) !== toHex(bytes)).map(({ path }) => path);
}

// Every call of the matrix goes through here. A promise is awaited; the asynchronous functions
// must throw conversion failures at once. An input changed by the call shows in the outcome.
export async function run(fn, thisValue, args) {
  const changedInputs = keepInputs(thisValue, args);
  const outcome = await settle(fn, thisValue, args);
  const changed = changedInputs();
  return changed.length === 0 ? outcome : { ...outcome, changed };
}

async function settle(fn, thisValue, args) {
  let result;
  try {
    result = Reflect.apply(fn, thisValue, args);
  } catch (err) {
    return thrown(err);
  }
  if (result instanceof Promise) {
    try {
      return { resolves: show(await result) };
    } catch (err) {
      return { rejects: thrown(err) };
    }
  }
  return returns(result);
}

// --- call sites ------------------------------------------------------------------------------

// Each verification function and its asynchronous variant share their slots and their failures,
// thrown during the call; the variant's answers come as promises.
function verifyingSites(sites) {
  const promised = (outcome) =>
    outcome && 'returns' in outcome ? { resolves: outcome.returns } : outcome;
  return sites.flatMap(({ name, args, valid, slots }) => {
    const asyncName = `async${name[0].toUpperCase()}${name.slice(1)}`;
    const asyncSlots = slots.map((slot) =>
      Object.fromEntries(
        Object.entries(slot).map(([k, v]) => [k, k === 'at' || k === 'read' ? v : promised(v)]),
      ),
    );
    return [
      { name, fn: bls[name], args, valid, slots },
      { name: asyncName, fn: bls[asyncName], args, valid: promised(valid), slots: asyncSlots },
    ];
  });
}

// toBytes and toHex of an instance (the identity), asked for the uncompressed form so that absent
// (compressed) shows.
function encodingSites(self, compressed, uncompressed) {
  const Class = CLASSES.find((C) => self instanceof C).name;
  return [
    ['toBytes', (b) => ({ returns: `Uint8Array ${toHex(b)}` })],
    ['toHex', (b) => ({ returns: `string ${hexOf(b)}` })],
  ].map(([method, out]) => ({
    name: `${Class}#${method}`,
    fn: bls[Class].prototype[method],
    self,
    args: [false],
    valid: out(uncompressed),
    slots: [
      { at: 'this', read: thisOf(Class) },
      { at: [0], read: optionalBool, absent: out(compressed), true: out(compressed) },
      { at: [1], read: ignored },
    ],
  }));
}

// equals (of `self` and the same point decoded from its other encoding) and isInfinity (of the
// identity).
function equalitySites(self, same, identity) {
  const Class = CLASSES.find((C) => self instanceof C).name;
  return [
    {
      name: `${Class}#equals`,
      fn: bls[Class].prototype.equals,
      self,
      args: [same],
      valid: TRUE,
      slots: [
        { at: 'this', read: thisOf(Class) },
        { at: [0], read: instance(Class) },
        { at: [1], read: ignored },
      ],
    },
    {
      name: `${Class}#isInfinity`,
      fn: bls[Class].prototype.isInfinity,
      self: identity,
      args: [],
      valid: TRUE,
      slots: [
        { at: 'this', read: thisOf(Class) },
        { at: [0], read: ignored },
      ],
    },
  ];
}

// Calls whose own arguments are the case: no slots, only the outcome of the call as given.
const cases = (name, fn, list, self) =>
  list.map(([what, args, valid]) => ({
    name: `${name}, ${what}`,
    fn,
    self,
    args,
    valid,
    slots: [],
  }));

// Ids beyond the catalogue's, each with what it is: a valid id's value, or the failure.
const ID_CASES = [
  ['1', 1, 1n],
  ['2^32 − 1', 2 ** 32 - 1, 2n ** 32n - 1n],
  ['-0', -0, BAD_SCALAR],
  ['-2', -2, BAD_SCALAR],
  ['0.5', 0.5, BAD_SCALAR],
  ['2.5', 2.5, BAD_SCALAR],
  ['Number.MIN_VALUE', Number.MIN_VALUE, BAD_SCALAR],
  ['Infinity', Infinity, BAD_SCALAR],
  ['-Infinity', -Infinity, BAD_SCALAR],
  ['2^32', 2 ** 32, BAD_SCALAR],
  ['2^53', 2 ** 53, BAD_SCALAR],
  ['32 bytes of 1', idBytes(1), 1n],
  ['32 bytes of 2^32', idBytes(2 ** 32), 2n ** 32n],
  ['32 bytes of r − 1', fromBig(GROUP_ORDER - 1n, 32), GROUP_ORDER - 1n],
  ['a Buffer of 32 bytes of 5', Buffer.from(idBytes(5)), 5n],
  ['32 bytes of 6 at an offset of 8', idAtOffset(6), 6n],
  ['32 zero bytes', new Uint8Array(32), BAD_SCALAR],
  ['32 bytes of r', fromBig(GROUP_ORDER, 32), BAD_SCALAR],
  ['32 bytes of r + 1', fromBig(GROUP_ORDER + 1n, 32), BAD_SCALAR],
  ['32 bytes 0xff', new Uint8Array(32).fill(255), BAD_SCALAR],
  ['0 bytes', new Uint8Array(0), BAD_ENCODING],
  ['31 bytes', new Uint8Array(31).fill(1), BAD_ENCODING],
  ['33 bytes of 1', Uint8Array.of(0, ...idBytes(1)), BAD_ENCODING],
  ['48 bytes', new Uint8Array(48).fill(1), BAD_ENCODING],
];
function idAtOffset(n) {
  const view = new Uint8Array(new ArrayBuffer(48), 8, 32);
  view.set(idBytes(n));
  return view;
}
// Per id: the share and its key at it, and the recovery with the share at 1 (the id 1 itself is
// then two equal ids; with a bad id the other share is the one at 2). A failure is the same
// everywhere.
const idSites = () =>
  ID_CASES.flatMap(([what, value, x]) => {
    const failure = typeof x === 'bigint' ? null : x;
    const sk = share(failure ? 2n : x);
    const keys = [SHARE_1, sk];
    const outcome = (made) => failure ?? (x === 1n ? EQUAL_IDS : returns(made));
    const recover = (name, values, master) =>
      cases(name, bls[name], [[`ids [1, ${what}]`, [values, [1, value]], outcome(master)]]);
    return [
      ...cases('secretKeyShare', bls.secretKeyShare, [
        [`id ${what}`, [[SK_A, SK_B], value], failure ?? returns(sk)],
      ]),
      ...cases('publicKeyShare', bls.publicKeyShare, [
        [`id ${what}`, [[PK_A, PK_B], value], failure ?? returns(sk.toPublicKey())],
      ]),
      ...recover('recoverSecretKey', keys, SK_A),
      ...recover(
        'recoverPublicKey',
        keys.map((k) => k.toPublicKey()),
        PK_A,
      ),
      ...recover(
        'recoverSignature',
        keys.map((k) => k.sign(MSG)),
        SIG_A,
      ),
    ];
  });

// The cases of each recover function, over its shares at ids 1 and 2 (`values`), `other` an
// instance of another class: lengths, equal ids, and the order of the checks (each argument
// converted in full, element by element, before the next; the checks between them after).
const recoverCases = (name, values, other) =>
  cases(name, bls[name], [
    ['two values, one id', [values, [1]], MISMATCH],
    ['one value, two ids', [[values[0]], [1, 2]], MISMATCH],
    ['ids 1 and 1', [values, [1, 1]], EQUAL_IDS],
    ['ids 1 and its 32 bytes', [values, [1, idBytes(1)]], EQUAL_IDS],
    ['ids the 32 bytes of 2 and 2', [values, [idBytes(2), 2]], EQUAL_IDS],
    [
      'ids 1, 2, 1',
      [
        [...values, values[0]],
        [1, 2, 1],
      ],
      EQUAL_IDS,
    ],
    [
      'a bad value before a bad id',
      [
        [values[0], other],
        [0, 1],
      ],
      instance(name.slice(7))({}),
    ],
    [
      'a bad value before equal ids',
      [
        [values[0], other],
        [1, 1],
      ],
      instance(name.slice(7))({}),
    ],
    ['a bad id before the lengths', [[values[0]], [1, 0]], BAD_SCALAR],
    [
      'a bad id before equal ids',
      [values, [1, 1, 'one']],
      fails('InvalidArg', 'Expected an id (a Number or a Uint8Array), got String'),
    ],
    ['ids element by element: 0 then a String', [values, [0, 'one']], BAD_SCALAR],
    [
      'ids element by element: a String then 0',
      [values, ['one', 0]],
      fails('InvalidArg', 'Expected an id (a Number or a Uint8Array), got String'),
    ],
    [
      'neither an array',
      ['values', 'ids'],
      fails('InvalidArg', 'Given napi value is not an array'),
    ],
  ]);

// fn and self: the function and its `this`; args: valid arguments; valid: their documented
// outcome (`reference` when it can only come from the same call, so only the inputs are checked);
// slots: where catalogue values go ('this', [argument], [argument, element] or
// [argument, element, field]), the reader there, and the outcomes that reader refers to.
export const SITES = [
  ...['fromBytes', 'fromHex'].map((method) => ({
    name: `SecretKey.${method}`,
    fn: SecretKey[method],
    self: SecretKey,
    args: [method === 'fromBytes' ? SK_BYTES : hexOf(SK_BYTES)],
    valid: instanceOf('SecretKey', SK_BYTES),
    slots: [
      { at: 'this', read: factory('SecretKey') },
      { at: [0], read: method === 'fromBytes' ? bytes : text, empty: BAD_ENCODING },
      { at: [1], read: ignored },
    ],
  })),
  {
    name: 'SecretKey.fromKeygen',
    fn: SecretKey.fromKeygen,
    self: SecretKey,
    args: [IKM, INFO],
    valid: returns(SecretKey.fromKeygen(IKM, INFO)),
    reference: true,
    slots: [
      { at: 'this', read: factory('SecretKey') },
      { at: [0], read: bytes, empty: BAD_ENCODING },
      // An empty info is the same as none.
      { at: [1], read: optionalBytes, absent: NO_INFO, empty: NO_INFO },
      { at: [2], read: ignored },
    ],
  },
  {
    name: 'SecretKey.deriveMasterEip2333',
    fn: SecretKey.deriveMasterEip2333,
    self: SecretKey,
    args: [IKM],
    valid: returns(SecretKey.deriveMasterEip2333(IKM)),
    reference: true,
    slots: [
      { at: 'this', read: factory('SecretKey') },
      { at: [0], read: bytes, empty: BAD_ENCODING },
      { at: [1], read: ignored },
    ],
  },
  {
    name: 'SecretKey#deriveChildEip2333',
    fn: SecretKey.prototype.deriveChildEip2333,
    self: SK,
    args: [7],
    valid: returns(SK.deriveChildEip2333(7)),
    reference: true,
    slots: [
      { at: 'this', read: thisOf('SecretKey') },
      { at: [0], read: u32, number: (n) => returns(SK.deriveChildEip2333(n)) },
      { at: [1], read: ignored },
    ],
  },
  {
    name: 'SecretKey#sign',
    fn: SecretKey.prototype.sign,
    self: SK,
    args: [MSG],
    valid: returns(SK.sign(MSG)),
    reference: true,
    slots: [
      { at: 'this', read: thisOf('SecretKey') },
      { at: [0], read: bytes, empty: returns(SK.sign(new Uint8Array(0))) },
      { at: [1], read: ignored },
    ],
  },
  {
    name: 'SecretKey#toPublicKey',
    fn: SecretKey.prototype.toPublicKey,
    self: SK,
    args: [],
    valid: returns(SK.toPublicKey()),
    reference: true,
    slots: [
      { at: 'this', read: thisOf('SecretKey') },
      { at: [0], read: ignored },
    ],
  },
  {
    name: 'SecretKey#toBytes',
    fn: SecretKey.prototype.toBytes,
    self: SK,
    args: [],
    valid: { returns: `Uint8Array ${toHex(SK_BYTES)}` },
    slots: [
      { at: 'this', read: thisOf('SecretKey') },
      { at: [0], read: ignored },
    ],
  },
  {
    name: 'SecretKey#toHex',
    fn: SecretKey.prototype.toHex,
    self: SK,
    args: [],
    valid: { returns: `string ${hexOf(SK_BYTES)}` },
    slots: [
      { at: 'this', read: thisOf('SecretKey') },
      { at: [0], read: ignored },
    ],
  },
  {
    name: 'SecretKey#popProve',
    fn: SecretKey.prototype.popProve,
    self: SK,
    args: [],
    valid: returns(SK.popProve()),
    reference: true,
    slots: [
      { at: 'this', read: thisOf('SecretKey') },
      { at: [0], read: ignored },
    ],
  },
  // Random shares: the outcome shows their count and class.
  {
    name: 'SecretKey#split',
    fn: SecretKey.prototype.split,
    self: SK,
    args: [2, 3],
    valid: { returns: 'split: 3 SecretKey shares, 2 PublicKey commitments' },
    slots: [
      { at: 'this', read: thisOf('SecretKey') },
      { at: [0], read: splitArgument(THRESHOLD_RANGE) },
      { at: [1], read: splitArgument(COUNT_RANGE) },
      { at: [2], read: ignored },
    ],
  },

  // The identity key: decoding accepts it, validation refuses it, so `validate` shows.
  ...['fromBytes', 'fromHex'].map((method) => ({
    name: `PublicKey.${method}`,
    fn: PublicKey[method],
    self: PublicKey,
    args: [method === 'fromBytes' ? G1_IDENTITY : hexOf(G1_IDENTITY), false],
    valid: instanceOf('PublicKey', G1_IDENTITY),
    slots: [
      { at: 'this', read: factory('PublicKey') },
      { at: [0], read: method === 'fromBytes' ? bytes : text, empty: BAD_ENCODING },
      { at: [1], read: optionalBool, absent: instanceOf('PublicKey', G1_IDENTITY), true: INFINITY },
      { at: [2], read: ignored },
    ],
  })),
  {
    name: 'PublicKey#keyValidate',
    fn: PublicKey.prototype.keyValidate,
    self: PK_A,
    args: [],
    valid: UNDEFINED_RESULT,
    slots: [
      { at: 'this', read: thisOf('PublicKey') },
      { at: [0], read: ignored },
    ],
  },
  ...encodingSites(PK_INFINITY, G1_IDENTITY, G1_IDENTITY_UNCOMPRESSED),
  ...equalitySites(PK_A, PublicKey.fromBytes(PK_A.toBytes(false)), PK_INFINITY),

  // The identity signature, validated with the identity check off: absent rejectInfinity is on.
  ...['fromBytes', 'fromHex'].map((method) => ({
    name: `Signature.${method}`,
    fn: Signature[method],
    self: Signature,
    args: [method === 'fromBytes' ? G2_IDENTITY : hexOf(G2_IDENTITY), true, false],
    valid: SIG_IDENTITY,
    slots: [
      { at: 'this', read: factory('Signature') },
      { at: [0], read: method === 'fromBytes' ? bytes : text, empty: BAD_ENCODING },
      { at: [1], read: optionalBool, absent: SIG_IDENTITY, true: SIG_IDENTITY },
      { at: [2], read: optionalBool, absent: INFINITY, true: INFINITY },
      { at: [3], read: ignored },
    ],
  })),
  {
    name: 'Signature#sigValidate',
    fn: Signature.prototype.sigValidate,
    self: SIG_INFINITY,
    args: [false],
    valid: UNDEFINED_RESULT,
    slots: [
      { at: 'this', read: thisOf('Signature') },
      { at: [0], read: optionalBool, absent: INFINITY, true: INFINITY },
      { at: [1], read: ignored },
    ],
  },
  ...encodingSites(SIG_INFINITY, G2_IDENTITY, G2_IDENTITY_UNCOMPRESSED),
  ...equalitySites(SIG_A, Signature.fromBytes(SIG_A.toBytes(false)), SIG_INFINITY),

  // A real point plus an identity or off-group one: the sum is known and the flag shows.
  {
    name: 'aggregatePublicKeys',
    fn: bls.aggregatePublicKeys,
    args: [[PK_A, PK_INFINITY], false],
    valid: returns(PK_A),
    slots: [
      { at: [0], read: arrayOf(instance('PublicKey')), empty: MISMATCH },
      { at: [0, 0], read: instance('PublicKey') },
      { at: [1], read: optionalBool, absent: returns(PK_A), true: INFINITY },
      { at: [2], read: ignored },
    ],
  },
  {
    name: 'aggregateSignatures',
    fn: bls.aggregateSignatures,
    args: [[SIG_OFF_GROUP, SIG_INFINITY], false],
    valid: instanceOf('Signature', G2_NOT_IN_GROUP),
    slots: [
      { at: [0], read: arrayOf(instance('Signature')), empty: MISMATCH },
      { at: [0, 0], read: instance('Signature') },
      {
        at: [1],
        read: optionalBool,
        absent: instanceOf('Signature', G2_NOT_IN_GROUP),
        true: NOT_IN_GROUP,
      },
      { at: [2], read: ignored },
    ],
  },
  {
    name: 'aggregateSerializedPublicKeys',
    fn: bls.aggregateSerializedPublicKeys,
    args: [[PK_A.toBytes(), G1_IDENTITY], false],
    valid: returns(PK_A),
    slots: [
      { at: [0], read: arrayOf(bytes), empty: MISMATCH },
      { at: [0, 0], read: bytes, empty: BAD_ENCODING },
      { at: [1], read: optionalBool, absent: returns(PK_A), true: INFINITY },
      { at: [2], read: ignored },
    ],
  },
  {
    name: 'aggregateSerializedSignatures',
    fn: bls.aggregateSerializedSignatures,
    args: [[G2_NOT_IN_GROUP, G2_IDENTITY], false],
    valid: instanceOf('Signature', G2_NOT_IN_GROUP),
    slots: [
      { at: [0], read: arrayOf(bytes), empty: MISMATCH },
      { at: [0, 0], read: bytes, empty: BAD_ENCODING },
      {
        at: [1],
        read: optionalBool,
        absent: instanceOf('Signature', G2_NOT_IN_GROUP),
        true: NOT_IN_GROUP,
      },
      { at: [2], read: ignored },
    ],
  },
  // Both variants throw whatever the call itself finds; only the valid call gives a promise.
  ...[
    ['aggregateWithRandomness', { returns: PAIR }],
    ['asyncAggregateWithRandomness', { resolves: PAIR }],
  ].map(([name, valid]) => ({
    name,
    fn: bls[name],
    args: [PAIRS],
    valid,
    slots: [
      { at: [0], read: arrayOf(setOf('PkAndSerializedSig', 'pk')), empty: MISMATCH },
      { at: [0, 0], read: setOf('PkAndSerializedSig', 'pk') },
      { at: [0, 0, 'pk'], read: field('PkAndSerializedSig', 'pk', held('PublicKey')) },
      { at: [0, 0, 'sig'], read: field('PkAndSerializedSig', 'sig', bytes), empty: BAD_ENCODING },
      { at: [1], read: ignored },
    ],
  })),

  // Verification and its asynchronous variants: empty messages and empty lists are answers
  // (false), not errors.
  ...verifyingSites([
    {
      name: 'verify',
      args: [MSG, PK_A, SIG_A, false, false],
      valid: TRUE,
      slots: [
        { at: [0], read: bytes, empty: FALSE },
        { at: [1], read: instance('PublicKey') },
        { at: [2], read: instance('Signature') },
        { at: [3], read: optionalBool, absent: TRUE, true: TRUE },
        { at: [4], read: optionalBool, absent: TRUE, true: TRUE },
        { at: [5], read: ignored },
      ],
    },
    {
      name: 'aggregateVerify',
      args: [MSGS, [PK_A, PK_B], MSGS_SIG, false, false],
      valid: TRUE,
      slots: [
        { at: [0], read: arrayOf(bytes), empty: FALSE },
        { at: [0, 0], read: bytes, empty: FALSE },
        { at: [1], read: arrayOf(instance('PublicKey')), empty: FALSE },
        { at: [1, 0], read: instance('PublicKey') },
        { at: [2], read: instance('Signature') },
        { at: [3], read: optionalBool, absent: TRUE, true: TRUE },
        { at: [4], read: optionalBool, absent: TRUE, true: TRUE },
        { at: [5], read: ignored },
      ],
    },
    {
      name: 'fastAggregateVerify',
      args: [MSG, [PK_A, PK_B], SUM_AB, false],
      valid: TRUE,
      slots: [
        { at: [0], read: bytes, empty: FALSE },
        { at: [1], read: arrayOf(instance('PublicKey')), empty: FALSE },
        { at: [1, 0], read: instance('PublicKey') },
        { at: [2], read: instance('Signature') },
        { at: [3], read: optionalBool, absent: TRUE, true: TRUE },
        { at: [4], read: ignored },
      ],
    },
    {
      name: 'verifyMultipleAggregateSignatures',
      args: [signatureSets(2), false, false],
      valid: TRUE,
      slots: [
        { at: [0], read: arrayOf(setOf('SignatureSet', 'msg')), empty: FALSE },
        { at: [0, 0], read: setOf('SignatureSet', 'msg') },
        { at: [0, 0, 'msg'], read: field('SignatureSet', 'msg', bytes), empty: FALSE },
        { at: [0, 0, 'pk'], read: field('SignatureSet', 'pk', held('PublicKey')) },
        { at: [0, 0, 'sig'], read: field('SignatureSet', 'sig', held('Signature')) },
        { at: [1], read: optionalBool, absent: TRUE, true: TRUE },
        { at: [2], read: optionalBool, absent: TRUE, true: TRUE },
        { at: [3], read: ignored },
      ],
    },
    // One answer per set: the second set carries the first one's signature, so the answers
    // show which set a substituted value reached.
    {
      name: 'verifyMultipleAggregateSignaturesEach',
      args: [EACH_SETS, false, false],
      valid: returns([true, false]),
      slots: [
        { at: [0], read: arrayOf(setOf('SignatureSet', 'msg')), empty: returns([]) },
        { at: [0, 0], read: setOf('SignatureSet', 'msg') },
        {
          at: [0, 0, 'msg'],
          read: field('SignatureSet', 'msg', bytes),
          empty: returns([false, false]),
        },
        { at: [0, 0, 'pk'], read: field('SignatureSet', 'pk', held('PublicKey')) },
        { at: [0, 0, 'sig'], read: field('SignatureSet', 'sig', held('Signature')) },
        {
          at: [1],
          read: optionalBool,
          absent: returns([true, false]),
          true: returns([true, false]),
        },
        {
          at: [2],
          read: optionalBool,
          absent: returns([true, false]),
          true: returns([true, false]),
        },
        { at: [3], read: ignored },
      ],
    },
  ]),

  // Threshold keys: the shares of f at 3 (a Number and 32 bytes), and the recoveries from the
  // shares at 1 and 2 (ids of both forms).
  {
    name: 'secretKeyShare',
    fn: bls.secretKeyShare,
    args: [[SK_A, SK_B], 3],
    valid: returns(share(3n)),
    slots: [
      { at: [0], read: arrayOf(instance('SecretKey')), empty: MISMATCH },
      { at: [0, 0], read: instance('SecretKey') },
      { at: [1], read: id(false) },
      { at: [2], read: ignored },
    ],
  },
  {
    name: 'publicKeyShare',
    fn: bls.publicKeyShare,
    args: [[PK_A, PK_B], idBytes(3)],
    valid: returns(share(3n).toPublicKey()),
    slots: [
      { at: [0], read: arrayOf(instance('PublicKey')), empty: MISMATCH },
      { at: [0, 0], read: instance('PublicKey') },
      { at: [1], read: id(true) },
      { at: [2], read: ignored },
    ],
  },
  ...[
    ['recoverSignature', 'Signature', [SHARE_1, SHARE_2].map((k) => k.sign(MSG)), SIG_A],
    ['recoverPublicKey', 'PublicKey', [SHARE_1, SHARE_2].map((k) => k.toPublicKey()), PK_A],
    ['recoverSecretKey', 'SecretKey', [SHARE_1, SHARE_2], SK_A],
  ].map(([name, Class, values, master]) => ({
    name,
    fn: bls[name],
    args: [values, [1, idBytes(2)]],
    valid: returns(master),
    slots: [
      { at: [0], read: arrayOf(instance(Class)), empty: MISMATCH },
      { at: [0, 0], read: instance(Class) },
      { at: [1], read: arrayOf(id(false)), empty: MISMATCH },
      { at: [1, 0], read: id(false) },
      { at: [1, 1], read: id(true) },
      { at: [2], read: ignored },
    ],
  })),
  {
    name: 'popVerify',
    fn: bls.popVerify,
    args: [PK_A, POP_A],
    valid: TRUE,
    slots: [
      { at: [0], read: instance('PublicKey') },
      { at: [1], read: instance('Signature') },
      { at: [2], read: ignored },
    ],
  },
  ...idSites(),
  ...recoverCases(
    'recoverSignature',
    [SHARE_1, SHARE_2].map((k) => k.sign(MSG)),
    PK_A,
  ),
  ...recoverCases(
    'recoverPublicKey',
    [SHARE_1, SHARE_2].map((k) => k.toPublicKey()),
    SIG_A,
  ),
  ...recoverCases('recoverSecretKey', [SHARE_1, SHARE_2], PK_A),
  // A computed secret of zero: f(1) = a + (r − a) = 0, and from the shares s and 2s at 1 and 2
  // (weights 2 and −1) the secret 2s − 2s = 0. At 2 the first polynomial gives −a.
  ...cases('secretKeyShare', bls.secretKeyShare, [
    ['f(id) = 0', [[SK_A, scalarKey(-A)], 1], BAD_SCALAR],
    ['f(2) = −a', [[SK_A, scalarKey(-A)], 2], returns(scalarKey(-A))],
    ['a bad coefficient before a bad id', [[SK_A, PK_A], 0], instance('SecretKey')({})],
    [
      'neither an array nor an id',
      ['coefficients', 'id'],
      fails('InvalidArg', 'Given napi value is not an array'),
    ],
  ]),
  ...cases('publicKeyShare', bls.publicKeyShare, [
    ['a bad commitment before a bad id', [[PK_A, SK_A], 0], instance('PublicKey')({})],
  ]),
  ...cases('recoverSecretKey', bls.recoverSecretKey, [
    [
      'a recovered secret of zero',
      [
        [SHARE_1, scalarKey(2n * (A + B))],
        [1, 2],
      ],
      BAD_SCALAR,
    ],
  ]),
  // Keys and proofs that cannot be valid are answers, not errors.
  ...cases('popVerify', bls.popVerify, [
    ['the key and the proof at infinity', [PK_INFINITY, SIG_INFINITY], FALSE],
    ['a key outside G1', [PublicKey.fromBytes(G1_NOT_IN_GROUP), POP_A], FALSE],
    ['a proof outside G2', [PK_A, SIG_OFF_GROUP], FALSE],
    ["another key's proof", [PK_B, POP_A], FALSE],
  ]),
  // Types are read before ranges: threshold's, count's, then count's range, then threshold's.
  ...cases(
    'SecretKey#split',
    SecretKey.prototype.split,
    [
      ['(3, 3)', [3, 3], { returns: 'split: 3 SecretKey shares, 3 PublicKey commitments' }],
      ['(1, 1)', [1, 1], { returns: 'split: 1 SecretKey shares, 1 PublicKey commitments' }],
      ['(4, 3)', [4, 3], fails('InvalidArg', THRESHOLD_RANGE)],
      ['(1.5, 3)', [1.5, 3], fails('InvalidArg', THRESHOLD_RANGE)],
      ['(-1, 3)', [-1, 3], fails('InvalidArg', THRESHOLD_RANGE)],
      ['(Infinity, 3)', [Infinity, 3], fails('InvalidArg', THRESHOLD_RANGE)],
      ['(2, 2.5)', [2, 2.5], fails('InvalidArg', COUNT_RANGE)],
      ['(2, -1)', [2, -1], fails('InvalidArg', COUNT_RANGE)],
      ['(2, 2^32)', [2, 2 ** 32], fails('InvalidArg', COUNT_RANGE)],
      ['(2, Infinity)', [2, Infinity], fails('InvalidArg', COUNT_RANGE)],
      ['(0, 0): the count first', [0, 0], fails('InvalidArg', COUNT_RANGE)],
      ['(NaN, NaN): the count first', [NaN, NaN], fails('InvalidArg', COUNT_RANGE)],
      ['(0, "3"): the types first', [0, '3'], u32({ type: 'String' })],
      ['("2", "3"): the threshold first', ['2', '3'], u32({ type: 'String' })],
      ['(2): no count', [2], u32({ type: 'Undefined' })],
    ],
    SK,
  ),
];

// --- the matrix ------------------------------------------------------------------------------

export const validAt = (site, at) =>
  at === 'this' ? site.self : at.reduce((value, key) => value?.[key], site.args);

// The valid call with one value replaced, copying the arrays and objects on the way.
export function substitute(site, at, value) {
  if (at === 'this') return { thisValue: value, args: site.args };
  const [i, j, key] = at;
  const args = [...site.args];
  if (j === undefined) {
    args[i] = value;
  } else {
    const list = [...args[i]];
    list[j] = key === undefined ? value : { ...list[j], [key]: value };
    args[i] = list;
  }
  return { thisValue: site.self, args };
}

export function expected(site, slot, entry) {
  const out = entry.twin && canTwin(validAt(site, slot.at)) ? 'valid' : slot.read(entry);
  if (out === null || typeof out === 'object') return out;
  const outcome =
    out === 'valid' ? site.valid : out === 'number' ? slot.number(entry.u32) : slot[out];
  if (outcome === undefined)
    throw new Error(`table: ${site.name} ${slot.at} needs a '${out}' outcome`);
  return outcome;
}

export const slotName = (at) => {
  if (at === 'this') return 'this';
  const inner = at.slice(1).map((k) => (typeof k === 'number' ? `element ${k}` : `.${k}`));
  return [`argument ${at[0]}`, ...inner].join(', ');
};
