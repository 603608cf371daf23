// Class members, `this` and class checks, static factories on subclasses, finalization.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { describe, test } from 'node:test';
import { inspect } from 'node:util';
import bls, { sanitized, wasmPath } from './common/load.mjs';
import { throwsCoded } from './common/assert.mjs';
import { G2_IDENTITY, PUBLIC_KEYS, SIGNATURE, toHex } from './common/points.mjs';

const { PublicKey, Signature } = bls;
const KEY = PUBLIC_KEYS[0];

describe('members', () => {
  const classes = {
    SecretKey: {
      statics: ['deriveMasterEip2333', 'fromBytes', 'fromHex', 'fromKeygen'],
      methods: [
        'deriveChildEip2333',
        'sign',
        'toBytes',
        'toHex',
        'toPublicKey',
        'popProve',
        'split',
      ],
    },
    PublicKey: {
      statics: ['fromBytes', 'fromHex'],
      methods: ['keyValidate', 'toBytes', 'toHex', 'equals', 'isInfinity'],
    },
    Signature: {
      statics: ['fromBytes', 'fromHex'],
      methods: ['sigValidate', 'toBytes', 'toHex', 'equals', 'isInfinity'],
    },
  };
  for (const [name, { statics, methods }] of Object.entries(classes)) {
    test(`${name}: static methods are fixed and hidden, instance methods are plain, all named`, () => {
      const Class = bls[name];
      assert.deepEqual(Object.keys(Class), []);
      const ownFunctions = Object.getOwnPropertyNames(Class).filter(
        (k) => typeof Class[k] === 'function',
      );
      assert.deepEqual(ownFunctions, statics);
      for (const member of statics) {
        const d = Object.getOwnPropertyDescriptor(Class, member);
        assert.equal(typeof d.value, 'function', member);
        assert.equal(d.value.name, member);
        assert.deepEqual([d.writable, d.enumerable, d.configurable], [false, false, false], member);
      }
      assert.deepEqual(Object.getOwnPropertyNames(Class.prototype), ['constructor', ...methods]);
      assert.deepEqual(Object.keys(Class.prototype), methods);
      for (const member of methods) {
        const d = Object.getOwnPropertyDescriptor(Class.prototype, member);
        assert.equal(d.value.name, member);
        assert.deepEqual([d.writable, d.enumerable, d.configurable], [true, true, true], member);
      }
      assert.doesNotMatch(inspect(Class, { showHidden: true }), /anonymous/);
    });
  }

  test('a static method can be neither replaced nor deleted', () => {
    const original = PublicKey.fromBytes;
    // Module code is strict: both attempts throw instead of failing silently.
    assert.throws(() => {
      PublicKey.fromBytes = () => null;
    }, TypeError);
    assert.throws(() => delete PublicKey.fromBytes, TypeError);
    assert.equal(Reflect.deleteProperty(PublicKey, 'fromBytes'), false);
    assert.equal(PublicKey.fromBytes, original);
  });
});

describe('this and class checks', () => {
  const key = PublicKey.fromBytes(KEY);
  const sig = Signature.fromBytes(SIGNATURE);
  const unwrap = (name) =>
    `Failed to unwrap exclusive reference of \`${name}\` type from napi value`;
  const rows = [
    ['PublicKey', 'keyValidate', []],
    ['PublicKey', 'toBytes', [true]],
    ['PublicKey', 'toHex', [false]],
    ['Signature', 'sigValidate', [false]],
    ['Signature', 'toBytes', []],
    ['Signature', 'toHex', []],
  ];
  const secret = bls.SecretKey.fromBytes(new Uint8Array(32).fill(1));
  const foreign = { PublicKey: sig, Signature: key };
  for (const [name, method, args] of rows) {
    test(`${name}.prototype.${method} refuses a foreign this`, () => {
      const fn = bls[name].prototype[method];
      const others = [foreign[name], secret, {}, Object.create(bls[name].prototype), undefined, 7];
      for (const self of others) {
        throwsCoded(() => fn.call(self, ...args), 'InvalidArg', unwrap(name));
      }
    });
  }

  test('this is checked before any argument is converted', () => {
    // [class, method, an argument the method would refuse]
    const rows = [
      ['PublicKey', 'toBytes', 'not a boolean'],
      ['SecretKey', 'deriveChildEip2333', 'not a number'],
      ['SecretKey', 'sign', 'not bytes'],
    ];
    const instances = { SecretKey: secret, PublicKey: key, Signature: sig };
    for (const [name, method, arg] of rows) {
      const others = [
        ...Object.entries(instances)
          .filter(([n]) => n !== name)
          .map(([, v]) => v),
        {},
        undefined,
      ];
      for (const self of others) {
        throwsCoded(() => bls[name].prototype[method].call(self, arg), 'InvalidArg', unwrap(name));
      }
    }
  });

  test('methods applied with call to an instance of their own class or a subclass work', () => {
    class Key extends PublicKey {}
    assert.deepEqual(PublicKey.prototype.toBytes.call(key), KEY);
    assert.deepEqual(PublicKey.prototype.toBytes.call(Key.fromBytes(KEY)), KEY);
    throwsCoded(
      () => Signature.prototype.toBytes.call(Key.fromBytes(KEY)),
      'InvalidArg',
      unwrap('Signature'),
    );
  });
});

describe('static factories', () => {
  const SECRET = Uint8Array.from({ length: 32 }, (_, i) => i + 1);
  // [class, factory, arguments, the bytes the instance holds or only their length]
  const factories = [
    ['SecretKey', 'fromBytes', [SECRET], SECRET],
    ['SecretKey', 'fromHex', [toHex(SECRET)], SECRET],
    ['SecretKey', 'fromKeygen', [new Uint8Array(32)], 32],
    ['SecretKey', 'deriveMasterEip2333', [new Uint8Array(32)], 32],
    ['PublicKey', 'fromBytes', [KEY], KEY],
    ['PublicKey', 'fromHex', ['0x' + toHex(KEY)], KEY],
    ['Signature', 'fromBytes', [SIGNATURE], SIGNATURE],
  ];
  // A method of each class other than toBytes, which must accept the subclass instance.
  const use = {
    SecretKey: (k) => k.toPublicKey().keyValidate(),
    PublicKey: (k) => k.keyValidate(),
    Signature: (s) => s.sigValidate(),
  };

  test('on a subclass they return an instance of the subclass, accepted by the methods', () => {
    for (const [name, factory, args, bytes] of factories) {
      const what = `${name}.${factory}`;
      class Mine extends bls[name] {
        constructor() {
          // biome-ignore lint/correctness/noInvalidConstructorSuper: bls[name] is one of the classes
          super();
          this.made = true;
        }
        hello() {
          return 'hi';
        }
      }
      const made = Mine[factory](...args);
      assert.ok(made instanceof Mine && made instanceof bls[name], what);
      assert.equal(made.made, true, what);
      assert.equal(made.hello(), 'hi', what);
      if (typeof bytes === 'number') assert.equal(made.toBytes().length, bytes, what);
      else assert.deepEqual(made.toBytes(), bytes, what);
      assert.equal(use[name](made), undefined, what);
    }
  });

  test('a subclass constructor that throws: its own exception comes out', () => {
    const thrown = new RangeError('no keys today');
    for (const [name, factory, args] of factories) {
      class Refusing extends bls[name] {
        constructor() {
          // biome-ignore lint/correctness/noInvalidConstructorSuper: bls[name] is one of the classes
          super();
          throw thrown;
        }
      }
      assert.throws(
        () => Refusing[factory](...args),
        (err) => err === thrown,
        `${name}.${factory}`,
      );
      if (factory === 'fromHex') {
        assert.throws(
          () => Refusing.fromHex('zz'),
          { code: 'INVALID_HEX' },
          'decoding comes first',
        );
      }
    }
  });

  test('a subclass constructor that hands back an existing instance cannot rewrap it', () => {
    const existing = Signature.fromBytes(SIGNATURE);
    class Reusing extends PublicKey {
      constructor() {
        super();
        // biome-ignore lint/correctness/noConstructorReturn: what the add-on does with it is the case
        return existing;
      }
    }
    throwsCoded(
      () => Reusing.fromBytes(KEY),
      'InvalidArg',
      'Failed to wrap native object of class `PublicKey`',
    );
    assert.deepEqual(existing.toBytes(), SIGNATURE);
  });

  test('a plain new on the classes is still refused afterwards', () => {
    PublicKey.fromBytes(KEY);
    assert.throws(() => new PublicKey(), {
      message: 'Class contains no `constructor`, can not new it!',
    });
    assert.throws(() => new Signature(), {
      message: 'Class contains no `constructor`, can not new it!',
    });
  });

  test('instances of the identity signature and of real points coexist independently', () => {
    const a = Signature.fromBytes(G2_IDENTITY);
    const b = Signature.fromBytes(SIGNATURE);
    assert.deepEqual(a.toBytes(), G2_IDENTITY);
    assert.deepEqual(b.toBytes(), SIGNATURE);
  });
});

// Iterations per round of the churn. The WebAssembly build's calls are slower (its run of 200 000
// took 147 s on two cores), so it makes a quarter of them: a dropped instance that is never
// released grows rss by about 800 B there (31.8 MB for 40 000 keys made in a loop that never
// yields), about 120 MB for the 150 000 instances of 50 000 iterations.
const PER_ROUND = wasmPath ? 12_500 : 50_000;

test('finalizers release instances and byte results: memory stays flat', (t) => {
  // AddressSanitizer quarantines freed memory, so the footprint grows there by design.
  if (sanitized) return t.skip('memory is not measured under the sanitizer build');
  const child = fileURLToPath(new URL('./fixtures/churn.mjs', import.meta.url));
  const run = spawnSync(process.execPath, ['--expose-gc', child, String(PER_ROUND)], {
    encoding: 'utf8',
    env: process.env,
  });
  assert.equal(run.status, 0, run.stderr);
  const { growthBytes, rounds, perRound } = JSON.parse(run.stdout);
  // Without finalizers every iteration would leave three instances (each a native allocation, a
  // wrap reference and a JavaScript object) and byte results behind: well over 100 MB in all.
  assert.equal(rounds * perRound, 4 * PER_ROUND);
  assert.ok(growthBytes < 24 * 1024 * 1024, `memory grew by ${growthBytes} bytes`);
});
