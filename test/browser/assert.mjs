// The part of node:assert that test/smoke/checks.cjs uses, for a browser page, where it is
// require('assert'): what fails throws an AssertionError with the check's message.
class AssertionError extends Error {
  name = 'AssertionError';
}

const fail = (message, detail) => {
  throw new AssertionError(message ? `${message}: ${detail}` : detail);
};

export function ok(value, message) {
  if (!value) fail(message, `${value} is not truthy`);
}

export function strictEqual(actual, expected, message) {
  if (!Object.is(actual, expected)) fail(message, `${actual} !== ${expected}`);
}

/** Arrays element by element (strictly equal); other values as strictEqual. */
export function deepStrictEqual(actual, expected, message) {
  if (!Array.isArray(expected)) return strictEqual(actual, expected, message);
  if (!Array.isArray(actual) || actual.length !== expected.length)
    fail(message, `[${actual}] is not [${expected}]`);
  actual.forEach((v, i) => deepStrictEqual(v, expected[i], message));
}

/** fn must throw; `expected` gives properties the error must have (a RegExp matches text). */
export function throws(fn, expected, message) {
  try {
    fn();
  } catch (err) {
    for (const [key, want] of Object.entries(expected ?? {})) {
      const got = err?.[key];
      if (want instanceof RegExp ? !want.test(String(got)) : !Object.is(got, want))
        fail(message, `${key} ${got} does not match ${want}`);
    }
    return;
  }
  fail(message, 'nothing was thrown');
}
