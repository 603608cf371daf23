/**
 * Type declarations for korvane-sig: BLS12-381 signatures (public keys in G1, signatures in G2,
 * proof-of-possession ciphersuite "BLS_SIG_BLS12381G2_XMD:SHA-256_SSWU_RO_POP_"). Every member's
 * own page adds only what is particular to it; the conventions below hold throughout.
 *
 * ## Conventions
 *
 * - **Bytes.** Byte arguments are `Uint8Array`s. A Node.js `Buffer` is one, and a subarray passes
 *   exactly its own bytes. Other typed arrays (`Uint8ClampedArray`, `Int8Array`, ...),
 *   `DataView`s, `ArrayBuffer`s, plain arrays and strings are refused with code `InvalidArg`. Byte
 *   arguments are only read during the call and never changed.
 * - **Byte and text results** are new: every `toBytes()` returns a new `Uint8Array` over its own
 *   plain `ArrayBuffer`, shared with nothing (see {@link OwnedBytes}); changing it changes nothing
 *   else.
 * - **Optional flags** accept `true`, `false`, `undefined` and `null`; `undefined` and `null` (or
 *   leaving the argument out) mean "absent", which takes the default given in each member's
 *   comment. Values are never coerced: there is no truthiness, and `0`, `1`, `'true'` or an object
 *   where a flag is expected throws `BooleanExpected`.
 * - **Arguments** are read by position; a fixed number is read per member, extra arguments are
 *   ignored, and a missing required argument is read as `undefined` (and then refused). Arguments
 *   are converted in order, and the first that fails decides the error.
 * - **Lists** must be real arrays (array-likes are refused); they are processed in array order, and
 *   when several elements are bad the lowest index decides the error
 *   ({@link asyncAggregateWithRandomness} differs, see there).
 * - **Errors.** Every failure of the add-on's own is thrown as a plain `Error` (not a `TypeError`
 *   or `RangeError`) with an own string property `code` (see {@link KorvaneSigError} and
 *   {@link ErrorCode}). Verification functions never throw for a cryptographic failure: a bad
 *   signature, a key or signature that fails a requested check, an empty or mismatched list all
 *   answer `false`. They throw only when an argument cannot be converted.
 * - **Argument-conversion codes**, common to every member: `InvalidArg` for a value that is not a
 *   `Uint8Array` where bytes are expected, for a value that is not an array where a list is
 *   expected, for a value that is not an instance of the expected class (including an instance of
 *   one of the other classes), for a {@link SignatureSet} / {@link PkAndSerializedSig} with a
 *   missing field, and for an instance method called on a foreign `this`; `StringExpected`,
 *   `BooleanExpected`, `NumberExpected` for those types; `ObjectExpected` for a list element that
 *   is `null` or `undefined` where a plain object is expected. An exception thrown by the caller's
 *   own code while an argument is read (a throwing getter, a proxy, a throwing subclass
 *   constructor) comes out unchanged.
 * - **Instances** of {@link SecretKey}, {@link PublicKey} and {@link Signature} are immutable. They
 *   carry no enumerable properties, so print them with `toHex()`. Every operation that yields a key
 *   or a point returns a new instance.
 * - **Point encodings** follow the ZCash BLS12-381 serialization: a compressed encoding has bit 7
 *   (0x80) of its first byte set, an uncompressed one has it clear, and bit 6 (0x40) marks the
 *   point at infinity (`0xc0` and zeros compressed, `0x40` and zeros uncompressed).
 *
 * ## Construction
 *
 * None of the four classes can be constructed with `new` (nor called as a function): the native
 * constructor throws an `Error` with the message "Class contains no `constructor`, can not new
 * it!" and no `code`. Instances come only from the static factories and from the functions and
 * methods that return them. The constructors are declared `protected` rather than `private`:
 * `new SecretKey()` is a type error, while `class MyKey extends SecretKey {}` still type-checks,
 * because JavaScript allows it and the static factories honour it (`MyKey.fromBytes(b)` returns a
 * `MyKey`, which every function and method accepts as a `SecretKey`). A subclass constructor runs
 * only when a factory creates the instance; `new MyKey()` from user code still throws at run time,
 * whatever TypeScript accepts for a subclass that declares its own public constructor. Call the
 * static factories on their class: detached (`const { fromBytes } = PublicKey; fromBytes(b)`) they
 * throw `InvalidArg` "Failed to create instance of class `PublicKey` " (with the class's name).
 *
 * ## Nominal classes
 *
 * Each class declares a private brand property that does not exist at run time. It keeps
 * TypeScript's structural typing from accepting a look-alike object (or a `Signature` where a
 * `PublicKey` is expected), which the add-on refuses with `InvalidArg`.
 *
 * ## Extensions: verification off the JavaScript thread, and the bad sets of a batch
 *
 * {@link asyncVerify}, {@link asyncAggregateVerify}, {@link asyncFastAggregateVerify},
 * {@link asyncVerifyMultipleAggregateSignatures}, {@link verifyMultipleAggregateSignaturesEach}
 * and {@link asyncVerifyMultipleAggregateSignaturesEach} go beyond the functions above them. They
 * come after the rest on the module's exports (and in `index.mjs` and here), so the constants,
 * functions and classes before them keep their order. The asynchronous functions (all four, and
 * {@link asyncVerifyMultipleAggregateSignaturesEach}) take the arguments of the synchronous
 * function of the same name without `async` and give the same answers, as promises:
 *
 * - **Arguments** are read and converted during the call, in the same order and with the same
 *   errors as the synchronous function. An argument that cannot be converted throws synchronously
 *   and no promise is returned, so call them with `await` inside `try` (or from an `async`
 *   function) rather than relying on `.catch()` alone.
 * - **Copies.** Before the call returns, it copies the bytes of every message and the points of
 *   every key and signature. The caller may then change, reuse, transfer (detach) or drop the byte
 *   arrays, the lists and the instances: the answer is that of the inputs as they were during the
 *   call.
 * - **Work.** The whole check (hashing the messages, the requested subgroup checks, the weights of
 *   a batch, the pairings) runs as background jobs of the process's worker pool (jobs that a
 *   JavaScript thread is blocked on go first, but cannot hold background jobs off for good). The
 *   JavaScript thread only converts and copies the arguments, and settles the promise.
 * - **Answers.** The promise resolves with the answer the synchronous function gives for the same
 *   inputs. A wrong signature, a failed requested check, an empty or mismatched list are `false`,
 *   as there, and never a rejection.
 * - **Order.** Each promise settles on the JavaScript thread that made the call, as soon as its
 *   work is done and that thread's event loop turns. Calls in flight together settle in the order
 *   their work finishes, which need not be the order of the calls.
 * - **Lifetime.** While a thread has calls in flight, its event loop is kept alive: a script whose
 *   last statement is `asyncVerify(…).then(console.log)` prints the answer before it exits. For a
 *   thread with no calls in flight, the add-on holds nothing open. When a thread ends with calls in
 *   flight (a worker stopped with `worker.terminate()`, the process ended with `process.exit()`),
 *   those calls are dropped: their promises never settle, and work of theirs already queued (if the
 *   process goes on) runs to its end on the pool and is then thrown away. Nothing crashes, hangs or
 *   leaks, and the calls of other threads go on.
 *
 * ## Extensions: threshold signatures, proofs of possession, point equality
 *
 * {@link secretKeyShare}, {@link publicKeyShare}, {@link recoverSignature},
 * {@link recoverPublicKey}, {@link recoverSecretKey} and {@link popVerify} come after the
 * verification extensions on the module's exports (and in `index.mjs` and here), before
 * {@link runtime}; {@link SecretKey.popProve}, {@link SecretKey.split}, {@link PublicKey.equals},
 * {@link PublicKey.isInfinity}, {@link Signature.equals} and {@link Signature.isInfinity} come after
 * the other members of their classes.
 *
 * **Threshold signatures (k of n).** A master secret key is split into n shares so that any k of
 * them can sign for it and fewer cannot. The master key is the constant term c₀ of a polynomial
 * f(x) = c₀ + c₁·x + … + c₍ₖ₋₁₎·x^(k−1) over the scalars whose other coefficients are random; the
 * holder with id i gets the secret key f(i). A message signed by any k holders, each with its own
 * share, gives k signatures that {@link recoverSignature} combines (Lagrange interpolation at 0) into
 * exactly the signature of the master key: the same bytes as `master.sign(msg)`, so it verifies
 * against the master public key with {@link verify} and nobody who checks it needs to know that a
 * threshold made it.
 *
 * - **Dealing.** `key.split(k, n)` ({@link SecretKey.split}) makes `key` the master key: it draws
 *   the other coefficients and returns the n shares and the k *commitments* (the public keys of
 *   the coefficients; the first is `key.toPublicKey()`). The caller deals the shares, one to each
 *   holder, and may publish the commitments. Whoever splits holds the master key and sees every
 *   share: it is a trusted dealer, and should drop the master key once the shares are dealt. To
 *   choose all the coefficients yourself (to deal more shares later, say), keep them as
 *   {@link SecretKey}s and call {@link secretKeyShare} for each id.
 * - **Checking.** {@link publicKeyShare} computes the public key of any holder's share from the
 *   commitments alone: a holder checks that its share is right
 *   (`publicKeyShare(commitments, id).equals(share.toPublicKey())`), and a combiner checks each
 *   signature it receives with {@link verify} against that key before it recovers.
 * - **Recovering.** The recover functions take k or more shares (signatures, public keys or secret
 *   keys) with their ids, in any order. They do not check anything cryptographic: a wrong share, a
 *   wrong id or fewer than k shares give a wrong result, without an error. Verify the recovered
 *   signature against the master public key (or each share before).
 *   {@link recoverSecretKey} rebuilds the master key itself from k secret shares; a threshold
 *   scheme usually recovers signatures and never brings the key together.
 * - **Ids** are the points at which the polynomial is evaluated: see {@link Id}. They must be
 *   distinct and nonzero; `split`'s shares have the ids 1 … n.
 *
 * **Proofs of possession.** {@link SecretKey.popProve} signs the key's own compressed public key
 * under the proof-of-possession tag `BLS_POP_BLS12381G2_XMD:SHA-256_SSWU_RO_POP_` (not the tag of
 * messages, so a proof does not verify as a signature of any message, nor a signature as a proof);
 * {@link popVerify} checks one. Make a threshold key's proof with the master key before it is
 * split: a share's `popProve()` proves the share's own key.
 * Require a valid proof for every key before it goes into {@link fastAggregateVerify} or
 * {@link aggregatePublicKeys}: that rules out the rogue-key attack of the validation guide.
 *
 * **Point equality.** {@link PublicKey.equals} and {@link Signature.equals} compare the points, so
 * a key decoded from its compressed form equals the same key decoded from its uncompressed form;
 * {@link PublicKey.isInfinity} and {@link Signature.isInfinity} test for the point at infinity.
 *
 * @packageDocumentation
 */

/** Length in bytes of a serialized secret key (big-endian scalar). */
export const SECRET_KEY_LENGTH: 32;
/** Length in bytes of a compressed public key (G1 point). */
export const PUBLIC_KEY_LENGTH_COMPRESSED: 48;
/** Length in bytes of an uncompressed public key (G1 point). */
export const PUBLIC_KEY_LENGTH_UNCOMPRESSED: 96;
/** Length in bytes of a compressed signature (G2 point). */
export const SIGNATURE_LENGTH_COMPRESSED: 96;
/** Length in bytes of an uncompressed signature (G2 point). */
export const SIGNATURE_LENGTH_UNCOMPRESSED: 192;

/**
 * The type of the byte results (the `toBytes()` methods): a new `Uint8Array` over a plain
 * `ArrayBuffer` of exactly its length, shared with nothing. Where TypeScript's `Uint8Array` is
 * generic (5.7 and later) this is `Uint8Array<ArrayBuffer>`, which is accepted where an
 * `ArrayBuffer`-backed view is required, such as the `BufferSource` of `crypto.subtle.digest`
 * (`crypto.subtle.digest('SHA-256', pk.toBytes())` type-checks under the DOM library); with an
 * older TypeScript (tested with 4.9) it is plain `Uint8Array`. It is spelled as the result type of
 * `Uint8Array`'s `slice`, which both describe that way, because older versions refuse a type
 * argument on `Uint8Array`.
 */
export type OwnedBytes = ReturnType<Uint8Array['slice']>;

/** Codes of the BLS library's results, as they appear in `error.code`. */
export type BlstErrorCode =
  | 'BLST_BAD_ENCODING'
  | 'BLST_POINT_NOT_ON_CURVE'
  | 'BLST_POINT_NOT_IN_GROUP'
  | 'BLST_AGGR_TYPE_MISMATCH'
  | 'BLST_VERIFY_FAIL'
  | 'BLST_PK_IS_INFINITY'
  | 'BLST_BAD_SCALAR';

/**
 * Codes of the host's Node-API status names, as they appear in `error.code`: mostly argument
 * conversion (`InvalidArg`, `ObjectExpected`, `StringExpected`, `NumberExpected`,
 * `BooleanExpected`), `GenericFailure` for a rejected {@link asyncAggregateWithRandomness}, and
 * `GenericFailure` with the message "Out of memory" from any call (or its promise) that could not
 * get the memory it needed.
 * `Unknown` stands for a status newer than this list.
 */
export type NapiErrorCode =
  | 'InvalidArg'
  | 'ObjectExpected'
  | 'StringExpected'
  | 'NameExpected'
  | 'FunctionExpected'
  | 'NumberExpected'
  | 'BooleanExpected'
  | 'ArrayExpected'
  | 'GenericFailure'
  | 'PendingException'
  | 'Cancelled'
  | 'EscapeCalledTwice'
  | 'HandleScopeMismatch'
  | 'CallbackScopeMismatch'
  | 'QueueFull'
  | 'Closing'
  | 'BigintExpected'
  | 'DateExpected'
  | 'ArrayBufferExpected'
  | 'DetachableArraybufferExpected'
  | 'WouldDeadlock'
  | 'NoExternalBuffersAllowed'
  | 'Unknown';

/** The `code` of an error thrown (or of a promise rejected) by korvane-sig is one of these. */
export type ErrorCode = BlstErrorCode | NapiErrorCode | 'INVALID_HEX';

/**
 * The error thrown by korvane-sig: a plain `Error` (not a `TypeError` or `RangeError`) with an own
 * string property `code`. The messages of the BLS library codes are fixed: `BLST_BAD_ENCODING`
 * "Invalid encoding", `BLST_POINT_NOT_ON_CURVE` "Point not on curve", `BLST_POINT_NOT_IN_GROUP`
 * "Point not in group", `BLST_AGGR_TYPE_MISMATCH` "Aggregation type mismatch",
 * `BLST_PK_IS_INFINITY` "Public key is infinity" (also used for a signature at infinity),
 * `BLST_BAD_SCALAR` "Invalid scalar"; `INVALID_HEX` messages start with "Invalid hex: ".
 *
 * This is a type only; there is no such class at run time. Narrow a caught value with
 * `err instanceof Error && 'code' in err`.
 */
export interface KorvaneSigError extends Error {
  /** What failed: a library code, `INVALID_HEX`, or the Node-API status of a failed conversion. */
  code: ErrorCode;
}

/**
 * A BLS secret key: a scalar s with 1 <= s < r (r the order of the groups), 32 bytes big-endian
 * outside. Immutable; its memory is overwritten with zeros after the instance is
 * garbage-collected, when the event loop next turns (a synchronous loop that drops keys keeps
 * their scalars until it yields; the memory guide has the figures).
 *
 * The methods throw `InvalidArg` "Failed to unwrap exclusive reference of `SecretKey` type from
 * napi value" when called (with `call` or `apply`) on a `this` that is not a `SecretKey`; those of
 * {@link PublicKey} and {@link Signature} do the same with their own class names.
 */
export class SecretKey {
  private readonly __korvaneSigSecretKey;
  /**
   * Not callable: `new` (or a plain call) throws an `Error` without `code`; instances come from the
   * static factories. Protected, not private, so that subclasses type-check.
   */
  protected constructor();

  /**
   * Reads a secret key from its 32-byte big-endian encoding. Called on a subclass, returns an
   * instance of that subclass.
   * @param bytes exactly {@link SECRET_KEY_LENGTH} bytes.
   * @returns a new `SecretKey`.
   * @throws `BLST_BAD_ENCODING` if `bytes` is not 32 bytes long or its value is 0 or not below the
   *   group order (values are never reduced); `InvalidArg` if `bytes` is not a `Uint8Array`.
   */
  static fromBytes<T extends SecretKey>(this: { readonly prototype: T }, bytes: Uint8Array): T;

  /**
   * Reads a secret key from hexadecimal text: 64 digits of either case, after any number of
   * leading "0x" prefixes (case-sensitive: "0X" is not a prefix). Called on a subclass, returns an
   * instance of that subclass.
   * @returns a new `SecretKey`.
   * @throws `INVALID_HEX` for an odd number of digits or a character that is not a hexadecimal
   *   digit; `BLST_BAD_ENCODING` if the decoded bytes are not a valid key (as
   *   {@link SecretKey.fromBytes}; "0x" alone decodes to zero bytes and gives this code);
   *   `StringExpected` if `hex` is not a string.
   */
  static fromHex<T extends SecretKey>(this: { readonly prototype: T }, hex: string): T;

  /**
   * Derives a secret key from input key material with the standard BLS KeyGen. The same `ikm`
   * and `info` always give the same key. Called on a subclass, returns an instance of that
   * subclass.
   *
   * The bound on `info` exists because the BLS library copies it onto the stack; `info` is a short
   * label in every real use. Messages and input key material have no bound: they are hashed as a
   * stream. The input key material is only read during the call; wipe your copy of it too.
   * @param ikm at least 32 bytes of secret, uniformly random key material (for example
   *   `crypto.randomBytes(32)`); no upper limit.
   * @param info optional context bytes, at most 64 KiB (65 536 bytes); absent, `null` and an empty
   *   array give the same key.
   * @returns a new `SecretKey`.
   * @throws `BLST_BAD_ENCODING` if `ikm` is shorter than 32 bytes or `info` is longer than
   *   64 KiB; `InvalidArg` if `ikm`, or a present `info`, is not a `Uint8Array`.
   */
  static fromKeygen<T extends SecretKey>(
    this: { readonly prototype: T },
    ikm: Uint8Array,
    info?: Uint8Array | null,
  ): T;

  /**
   * Derives the EIP-2333 master secret key from a seed. Called on a subclass, returns an instance
   * of that subclass.
   * @param ikm the seed, at least 32 bytes; no upper limit.
   * @returns a new `SecretKey`.
   * @throws `BLST_BAD_ENCODING` if `ikm` is shorter than 32 bytes; `InvalidArg` if it is not a
   *   `Uint8Array`.
   */
  static deriveMasterEip2333<T extends SecretKey>(
    this: { readonly prototype: T },
    ikm: Uint8Array,
  ): T;

  /**
   * Derives the EIP-2333 child key at `index` of this key. This key is not changed.
   * @param index the child index, read as an unsigned 32-bit integer: the fraction is dropped and
   *   the value taken modulo 2^32 (so -1 is 4294967295, `NaN` is 0).
   * @returns a new `SecretKey` (always of class `SecretKey`, also for a subclass parent).
   * @throws `NumberExpected` if `index` is not a Number (a BigInt or a string is refused).
   */
  deriveChildEip2333(index: number): SecretKey;

  /**
   * Signs a message: hashes it to G2 under the proof-of-possession ciphersuite and multiplies by
   * this key. Deterministic: the same key and message always give the same signature.
   * @param msg the message bytes, any length (empty allowed).
   * @returns a new `Signature`.
   * @throws `InvalidArg` if `msg` is not a `Uint8Array`.
   */
  sign(msg: Uint8Array): Signature;

  /**
   * Computes the public key of this secret key.
   * @returns a new `PublicKey`, always valid.
   * @throws only `InvalidArg` when called on a `this` that is not a `SecretKey`.
   */
  toPublicKey(): PublicKey;

  /**
   * Serializes this key.
   * @returns a new `Uint8Array` of {@link SECRET_KEY_LENGTH} bytes, big-endian. It is a copy that
   *   the add-on cannot wipe: overwrite it (`bytes.fill(0)`) when you are done with it.
   * @throws only `InvalidArg` when called on a `this` that is not a `SecretKey`.
   */
  toBytes(): OwnedBytes;

  /**
   * Serializes this key as text.
   * @returns "0x" followed by 64 lowercase hexadecimal digits (66 characters). JavaScript strings
   *   cannot be wiped; prefer {@link SecretKey.toBytes} for secrets.
   * @throws only `InvalidArg` when called on a `this` that is not a `SecretKey`.
   */
  toHex(): string;

  /**
   * Makes this key's proof of possession: the signature, under the proof-of-possession tag
   * `BLS_POP_BLS12381G2_XMD:SHA-256_SSWU_RO_POP_`, of the 48 bytes of its compressed public key.
   * Deterministic, like {@link SecretKey.sign}. Send it with the public key when the key is
   * registered; {@link popVerify} checks it.
   * @returns a new `Signature`, the proof.
   * @throws only `InvalidArg` when called on a `this` that is not a `SecretKey`.
   */
  popProve(): Signature;

  /**
   * Splits this key into `count` shares of which any `threshold` recover it (the scheme is
   * described at the top of this reference): this key is the constant term of a polynomial of degree `threshold` − 1 whose other
   * `threshold` − 1 coefficients are fresh secret keys from the secure random generator (as
   * {@link SecretKey.fromKeygen} with random input key material). Those coefficients are not
   * returned, and are wiped when the call ends: only the shares and the commitments leave it, and
   * two calls give different shares. This key is not changed; to leave only the shares, drop it
   * (and any copy of its bytes) once they are dealt. With a `threshold` of 1 every share is this
   * key itself.
   * @param threshold k, how many shares it takes to sign: an integer from 1 to `count`.
   * @param count n, how many shares to make: an integer from 1 to 4294967295. The shares are
   *   JavaScript objects, and time grows with `threshold` × `count` (`split(3000, 3000)` takes
   *   about a second): a count whose shares do not fit in the JavaScript heap ends the process, as
   *   any JavaScript allocation beyond the heap does, rather than throwing "Out of memory".
   * @returns a new {@link SplitResult}: `shares[i]` is the share of the holder with id i + 1
   *   (always of class `SecretKey`, also for a subclass key), and `commitments[0]` equals
   *   `this.toPublicKey()`.
   * @throws `NumberExpected` "Cannot convert String to an unsigned 32-bit integer" (with the type
   *   name) if `threshold`, then if `count`, is not a Number; then `InvalidArg` "Count must be an
   *   integer from 1 to 4294967295" for a `count` that is not an integer in that range, and
   *   `InvalidArg` "Threshold must be an integer from 1 to count" for a `threshold` that is not an
   *   integer from 1 to `count` (both types are read before either range is checked).
   */
  split(threshold: number, count: number): SplitResult;
}

/** What {@link SecretKey.split} returns: the shares to deal, and the commitments to publish. */
export interface SplitResult {
  /**
   * The `count` secret shares, in the order of their ids: `shares[i]` belongs to the holder with
   * id i + 1 (so `shares[0]` has the id 1, never 0). Give each to its holder only.
   */
  shares: SecretKey[];
  /**
   * The `threshold` public keys of the polynomial's coefficients, in order: `commitments[0]` is
   * the master public key (the split key's), which the recovered signatures verify against. Not
   * secret: with
   * {@link publicKeyShare} they give the public key of any holder's share.
   */
  commitments: PublicKey[];
}

/**
 * A BLS public key: a point of G1. An instance read without validation may hold the point at
 * infinity or a point outside the prime-order subgroup; {@link PublicKey.keyValidate} and the
 * validation flags of the other functions test it. Keys from {@link SecretKey.toPublicKey} are
 * always valid. Immutable.
 */
export class PublicKey {
  private readonly __korvaneSigPublicKey;
  /**
   * Not callable: `new` (or a plain call) throws an `Error` without `code`; instances come from the
   * static factories. Protected, not private, so that subclasses type-check.
   */
  protected constructor();

  /**
   * Reads a public key from its compressed (48 bytes, top bit of the first byte set) or
   * uncompressed (96 bytes, top bit clear) encoding. Called on a subclass, returns an instance of
   * that subclass.
   * @param validate when true, also rejects the point at infinity and points outside the G1
   *   subgroup. Default false.
   * @returns a new `PublicKey`.
   * @throws `BLST_BAD_ENCODING` for a wrong length, a compression bit that does not match the
   *   length, or a malformed encoding (bad flag bits, a coordinate not below the field modulus);
   *   `BLST_POINT_NOT_ON_CURVE`; `BLST_POINT_NOT_IN_GROUP` (for the two curve points with x = 0,
   *   even without `validate`); with `validate`, also `BLST_PK_IS_INFINITY` and
   *   `BLST_POINT_NOT_IN_GROUP`; `InvalidArg` if `bytes` is not a `Uint8Array`;
   *   `BooleanExpected` if `validate` is not a boolean, `null` or `undefined`.
   */
  static fromBytes<T extends PublicKey>(
    this: { readonly prototype: T },
    bytes: Uint8Array,
    validate?: boolean | null,
  ): T;

  /**
   * Reads a public key from hexadecimal text (any number of leading "0x" prefixes, digits of
   * either case) holding either encoding accepted by {@link PublicKey.fromBytes}. Called on a
   * subclass, returns an instance of that subclass.
   * @param validate as for {@link PublicKey.fromBytes}. Default false.
   * @returns a new `PublicKey`.
   * @throws `INVALID_HEX` for text that is not hexadecimal; then the codes of
   *   {@link PublicKey.fromBytes}; `StringExpected` if `hex` is not a string; `BooleanExpected`
   *   for a non-boolean `validate`.
   */
  static fromHex<T extends PublicKey>(
    this: { readonly prototype: T },
    hex: string,
    validate?: boolean | null,
  ): T;

  /**
   * Checks that this key is usable: not the point at infinity and in the G1 subgroup.
   * @returns nothing (`undefined`) when the key is valid.
   * @throws `BLST_PK_IS_INFINITY` for the point at infinity (checked first);
   *   `BLST_POINT_NOT_IN_GROUP` for a point outside the subgroup.
   */
  keyValidate(): void;

  /**
   * Serializes this key.
   * @param compressed default true.
   * @returns a new `Uint8Array` of {@link PUBLIC_KEY_LENGTH_COMPRESSED} bytes (compressed) or
   *   {@link PUBLIC_KEY_LENGTH_UNCOMPRESSED} bytes.
   * @throws `BooleanExpected` if `compressed` is not a boolean, `null` or `undefined`.
   */
  toBytes(compressed?: boolean | null): OwnedBytes;

  /**
   * Serializes this key as text.
   * @param compressed default true.
   * @returns "0x" followed by the lowercase hexadecimal digits of {@link PublicKey.toBytes} (98 or
   *   194 characters).
   * @throws `BooleanExpected` if `compressed` is not a boolean, `null` or `undefined`.
   */
  toHex(compressed?: boolean | null): string;

  /**
   * Whether `other` is the same point, whatever encoding either came from (compressed,
   * uncompressed, bytes, hex) and whichever call made it. Compares the points, not the instances:
   * two keys decoded from the same bytes are equal. Validates nothing; two points at infinity are
   * equal.
   * @param other the key to compare with; must be a `PublicKey` (a subclass instance too).
   * @returns true for the same point, false otherwise.
   * @throws `InvalidArg` "Failed to recover `PublicKey` type from napi value" if `other` is not
   *   a `PublicKey` (also for `null`, `undefined`, bytes or a `Signature`): it never answers false
   *   for a value of another type.
   */
  equals(other: PublicKey): boolean;

  /**
   * Whether this key is the point at infinity (the neutral element of G1), which is never a valid
   * key: {@link PublicKey.keyValidate} refuses it, and {@link recoverPublicKey} or
   * {@link aggregatePublicKeys} of keys that cancel out give it.
   * @returns true for the point at infinity.
   * @throws only `InvalidArg` when called on a `this` that is not a `PublicKey`.
   */
  isInfinity(): boolean;
}

/**
 * A BLS signature: a point of G2. An instance read without validation may hold the point at
 * infinity or a point outside the prime-order subgroup; {@link Signature.sigValidate} and the
 * check flags of the other functions test it. Signatures from {@link SecretKey.sign} are always
 * in the subgroup. Immutable.
 */
export class Signature {
  private readonly __korvaneSigSignature;
  /**
   * Not callable: `new` (or a plain call) throws an `Error` without `code`; instances come from the
   * static factories. Protected, not private, so that subclasses type-check.
   */
  protected constructor();

  /**
   * Reads a signature from its compressed (96 bytes, top bit of the first byte set) or
   * uncompressed (192 bytes, top bit clear) encoding. Called on a subclass, returns an instance
   * of that subclass.
   * @param validate when true, also checks the G2 subgroup (and infinity, see `rejectInfinity`).
   *   Default false.
   * @param rejectInfinity with `validate`, whether the point at infinity is refused. Default true;
   *   no effect without `validate`.
   * @returns a new `Signature`.
   * @throws `BLST_BAD_ENCODING` for a wrong length, a compression bit that does not match the
   *   length, or a malformed encoding; `BLST_POINT_NOT_ON_CURVE`; with `validate`, also
   *   `BLST_PK_IS_INFINITY` (unless `rejectInfinity` is false; there is no separate code for
   *   signatures) and `BLST_POINT_NOT_IN_GROUP`;
   *   `InvalidArg` if `bytes` is not a `Uint8Array`; `BooleanExpected` if a flag is not a boolean,
   *   `null` or `undefined` (checked even when it would have no effect).
   */
  static fromBytes<T extends Signature>(
    this: { readonly prototype: T },
    bytes: Uint8Array,
    validate?: boolean | null,
    rejectInfinity?: boolean | null,
  ): T;

  /**
   * Reads a signature from hexadecimal text (any number of leading "0x" prefixes, digits of either
   * case) holding either encoding accepted by {@link Signature.fromBytes}. Called on a subclass,
   * returns an instance of that subclass.
   * @param validate as for {@link Signature.fromBytes}. Default false.
   * @param rejectInfinity as for {@link Signature.fromBytes}. Default true.
   * @returns a new `Signature`.
   * @throws `INVALID_HEX` for text that is not hexadecimal; then the codes of
   *   {@link Signature.fromBytes}; `StringExpected` if `hex` is not a string; `BooleanExpected`
   *   for a non-boolean flag.
   */
  static fromHex<T extends Signature>(
    this: { readonly prototype: T },
    hex: string,
    validate?: boolean | null,
    rejectInfinity?: boolean | null,
  ): T;

  /**
   * Checks that this signature is in the G2 subgroup and, unless `rejectInfinity` is false, that
   * it is not the point at infinity.
   * @param rejectInfinity default true.
   * @returns nothing (`undefined`) when the signature passes.
   * @throws `BLST_PK_IS_INFINITY` for the point at infinity (checked first, only when
   *   `rejectInfinity` is not false); `BLST_POINT_NOT_IN_GROUP` for a point outside the subgroup;
   *   `BooleanExpected` for a non-boolean `rejectInfinity`.
   */
  sigValidate(rejectInfinity?: boolean | null): void;

  /**
   * Serializes this signature.
   * @param compressed default true.
   * @returns a new `Uint8Array` of {@link SIGNATURE_LENGTH_COMPRESSED} bytes (compressed) or
   *   {@link SIGNATURE_LENGTH_UNCOMPRESSED} bytes.
   * @throws `BooleanExpected` if `compressed` is not a boolean, `null` or `undefined`.
   */
  toBytes(compressed?: boolean | null): OwnedBytes;

  /**
   * Serializes this signature as text.
   * @param compressed default true.
   * @returns "0x" followed by the lowercase hexadecimal digits of {@link Signature.toBytes} (194 or
   *   386 characters).
   * @throws `BooleanExpected` if `compressed` is not a boolean, `null` or `undefined`.
   */
  toHex(compressed?: boolean | null): string;

  /**
   * Whether `other` is the same point, whatever encoding either came from. A signature recovered
   * by {@link recoverSignature} equals the master key's own signature of the message. Validates
   * nothing; two points at infinity are equal.
   * @param other the signature to compare with; must be a `Signature` (a subclass instance too).
   * @returns true for the same point, false otherwise.
   * @throws `InvalidArg` "Failed to recover `Signature` type from napi value" if `other` is not
   *   a `Signature` (also for `null`, `undefined`, bytes or a `PublicKey`).
   */
  equals(other: Signature): boolean;

  /**
   * Whether this signature is the point at infinity (the neutral element of G2). Such a signature
   * decodes from `0xc0` and zeros, and {@link recoverSignature} of signatures that cancel out
   * gives it; {@link Signature.sigValidate} refuses it unless `rejectInfinity` is false.
   * @returns true for the point at infinity.
   * @throws only `InvalidArg` when called on a `this` that is not a `Signature`.
   */
  isInfinity(): boolean;
}

/**
 * The name of the add-on's asynchronous aggregation work (it shows up only in diagnostic tools
 * such as `async_hooks`). The class is exported but has no members, cannot be constructed, and no function returns an instance of it.
 */
export class AsyncAggregateWithRandomness {
  private readonly __korvaneSigAsyncAggregateWithRandomness;
  /** Not callable: `new` (or a plain call) throws an `Error` without `code`. */
  protected constructor();
}

/**
 * One signature set for {@link verifyMultipleAggregateSignatures} and its extensions
 * ({@link asyncVerifyMultipleAggregateSignatures}, {@link verifyMultipleAggregateSignaturesEach},
 * {@link asyncVerifyMultipleAggregateSignaturesEach}). Other properties are ignored.
 *
 * A property that is missing or `undefined` throws `InvalidArg` "Missing field `msg`" (with the
 * field's name); a property of the wrong type throws the usual conversion error with a suffix
 * naming it, for example "Get TypedArray info failed on SignatureSet.msg", or "Unwrap value
 * [korvane_sig::PublicKey] from class Reference failed on SignatureSet.pk" for a `pk` that is not
 * a `PublicKey` instance (bytes or hex, say); a list element that is `null`, `undefined` or a hole
 * throws `ObjectExpected` "Failed to get property with field `msg` on SignatureSet.msg".
 */
export interface SignatureSet {
  /** The signed message, any length. */
  msg: Uint8Array;
  /** The (possibly aggregate) public key that signed `msg`. */
  pk: PublicKey;
  /** The (possibly aggregate) signature over `msg` by `pk`. */
  sig: Signature;
}

/**
 * One public key with a serialized signature, for {@link aggregateWithRandomness} and
 * {@link asyncAggregateWithRandomness}. Other properties are ignored. Missing and mistyped
 * properties throw as for {@link SignatureSet}, with messages ending "on PkAndSerializedSig.pk" or
 * "on PkAndSerializedSig.sig"; a `null` or `undefined` element throws `ObjectExpected` with a
 * message naming `pk`.
 */
export interface PkAndSerializedSig {
  /** The public key; it is used as it is, without any check. */
  pk: PublicKey;
  /** The signature, compressed (96 bytes) or uncompressed (192 bytes). */
  sig: Uint8Array;
}

/**
 * The result of {@link aggregateWithRandomness} and {@link asyncAggregateWithRandomness}: a plain
 * object whose own keys are `pk`, then `sig`, both new instances.
 */
export interface PkAndSig {
  /** The blinded sum of the keys, Σ rᵢ·pkᵢ. */
  pk: PublicKey;
  /** The blinded sum of the signatures, Σ rᵢ·sigᵢ, with the same rᵢ. */
  sig: Signature;
}

/**
 * Adds public keys (plain point addition, in array order).
 * @param pks a non-empty array of `PublicKey`s.
 * @param validate when true, each key must not be the point at infinity and must be in the G1
 *   subgroup; the first failing key (lowest index) decides the error. Default false.
 * @returns a new `PublicKey` holding the sum (which may itself be the point at infinity).
 * @throws `BLST_AGGR_TYPE_MISMATCH` for an empty array; with `validate`, `BLST_PK_IS_INFINITY` or
 *   `BLST_POINT_NOT_IN_GROUP`; `InvalidArg` if `pks` is not an array or an element is not a
 *   `PublicKey`; `BooleanExpected` for a non-boolean `validate`.
 */
export function aggregatePublicKeys(
  pks: readonly PublicKey[],
  validate?: boolean | null,
): PublicKey;

/**
 * Adds signatures (plain point addition, in array order).
 * @param sigs a non-empty array of `Signature`s.
 * @param validate when true, each signature must be in the G2 subgroup; the point at infinity is
 *   accepted (it is in the subgroup). Default false.
 * @returns a new `Signature` holding the sum.
 * @throws `BLST_AGGR_TYPE_MISMATCH` for an empty array; with `validate`,
 *   `BLST_POINT_NOT_IN_GROUP`; `InvalidArg` if `sigs` is not an array or an element is not a
 *   `Signature`; `BooleanExpected` for a non-boolean `validate`.
 */
export function aggregateSignatures(
  sigs: readonly Signature[],
  validate?: boolean | null,
): Signature;

/**
 * Parses and adds serialized public keys, one at a time in array order; compressed (48 bytes)
 * and uncompressed (96 bytes) encodings may be mixed.
 * @param pks a non-empty array of encoded keys.
 * @param validate when true, each key must not be the point at infinity and must be in the G1
 *   subgroup. Default false.
 * @returns a new `PublicKey` holding the sum.
 * @throws `BLST_AGGR_TYPE_MISMATCH` for an empty array; `BLST_BAD_ENCODING`,
 *   `BLST_POINT_NOT_ON_CURVE` or `BLST_POINT_NOT_IN_GROUP` for an element that does not decode (as
 *   {@link PublicKey.fromBytes}); with `validate`, `BLST_PK_IS_INFINITY` or
 *   `BLST_POINT_NOT_IN_GROUP`; `InvalidArg` if `pks` is not an array or an element is not a
 *   `Uint8Array`; `BooleanExpected` for a non-boolean `validate`.
 */
export function aggregateSerializedPublicKeys(
  pks: readonly Uint8Array[],
  validate?: boolean | null,
): PublicKey;

/**
 * Parses and adds serialized signatures, one at a time in array order; compressed (96 bytes) and
 * uncompressed (192 bytes) encodings may be mixed.
 * @param sigs a non-empty array of encoded signatures.
 * @param validate when true, each signature must be in the G2 subgroup (infinity is accepted).
 *   Default false.
 * @returns a new `Signature` holding the sum.
 * @throws `BLST_AGGR_TYPE_MISMATCH` for an empty array; `BLST_BAD_ENCODING` or
 *   `BLST_POINT_NOT_ON_CURVE` for an element that does not decode (as
 *   {@link Signature.fromBytes}); with `validate`, `BLST_POINT_NOT_IN_GROUP`; `InvalidArg` if
 *   `sigs` is not an array or an element is not a `Uint8Array`; `BooleanExpected` for a
 *   non-boolean `validate`.
 */
export function aggregateSerializedSignatures(
  sigs: readonly Uint8Array[],
  validate?: boolean | null,
): Signature;

/**
 * Blinded aggregation: draws a fresh random nonzero 64-bit scalar rᵢ for each set and returns
 * pk = Σ rᵢ·pkᵢ and sig = Σ rᵢ·sigᵢ. If every sigᵢ is a valid signature by pkᵢ on one common
 * message, the result verifies for that message; because of the random weights, invalid
 * signatures cannot cancel each other out (except with negligible probability). Runs
 * synchronously on the calling thread (the multiplications use the worker pool). Each signature is
 * decoded and checked (not at infinity, in G2) in set order; keys are used as they are, without
 * any check, and a key at infinity adds nothing to pk.
 * @param sets a non-empty array of {@link PkAndSerializedSig}. Only this argument is read.
 * @returns a new {@link PkAndSig}; two calls on the same sets give different results.
 * @throws `BLST_AGGR_TYPE_MISMATCH` for an empty array; `BLST_BAD_ENCODING` or
 *   `BLST_POINT_NOT_ON_CURVE` for a signature that does not decode; `BLST_PK_IS_INFINITY` for a
 *   signature at infinity; `BLST_POINT_NOT_IN_GROUP` for a signature outside G2; `InvalidArg` if
 *   `sets` is not an array, a set lacks `pk` or `sig`, `pk` is not a `PublicKey` or `sig` not a
 *   `Uint8Array`; `ObjectExpected` for a `null` or `undefined` set.
 */
export function aggregateWithRandomness(sets: readonly PkAndSerializedSig[]): PkAndSig;

/**
 * Blinded aggregation as {@link aggregateWithRandomness}, with the expensive work (random draw,
 * subgroup checks, multiplications) off the JavaScript thread, from a thread of Node's libuv
 * thread pool that hands large inputs to the worker pool as well. The argument is read and every
 * signature decoded during the call, on the JavaScript thread. Because of the synchronous throws,
 * call it with `await` inside `try` (or from an `async` function) rather than relying on
 * `.catch()` alone.
 * @param sets a non-empty array of {@link PkAndSerializedSig}. The array and its bytes may be
 *   changed as soon as the call returns.
 * @returns a promise of a new {@link PkAndSig}. It rejects with code `GenericFailure` and the
 *   message "Public key is infinity" for a signature at infinity, or "Point not in group" for a
 *   signature outside G2.
 * @throws synchronously (no promise is returned): `BLST_AGGR_TYPE_MISMATCH` for an empty array;
 *   `BLST_BAD_ENCODING` or `BLST_POINT_NOT_ON_CURVE` for a signature that does not decode (all
 *   signatures are decoded first, so the first one that does not decode decides, before any set
 *   that is bad otherwise); the argument-conversion codes of {@link aggregateWithRandomness}.
 */
export function asyncAggregateWithRandomness(
  sets: readonly PkAndSerializedSig[],
): Promise<PkAndSig>;

/**
 * Verifies one signature on one message under one public key.
 * @param msg the message bytes, any length.
 * @param keyCheck when true, also requires `pk` to be in the G1 subgroup. Default false. A key at
 *   infinity always gives false.
 * @param sigCheck when true, also requires `sig` to be in the G2 subgroup. Default false.
 * @returns true if the signature is valid; false for every cryptographic failure (never throws for
 *   one).
 * @throws only for arguments: `InvalidArg` if `msg` is not a `Uint8Array`, `pk` not a
 *   `PublicKey` or `sig` not a `Signature`; `BooleanExpected` for a non-boolean flag.
 */
export function verify(
  msg: Uint8Array,
  pk: PublicKey,
  sig: Signature,
  keyCheck?: boolean | null,
  sigCheck?: boolean | null,
): boolean;

/**
 * Verifies an aggregate signature over n messages, where key i signed message i. Messages need
 * not be distinct.
 * @param msgs the messages, one per key.
 * @param pks the public keys, one per message.
 * @param sig the aggregate signature.
 * @param keyCheck when true, also requires each key to be in the G1 subgroup. Default false.
 * @param sigCheck when true, also requires `sig` to be in the G2 subgroup. Default false.
 * @returns true if the aggregate signature is valid; false for empty lists, lists of different
 *   lengths, a key at infinity, a failed requested check or a wrong signature (never throws for
 *   these).
 * @throws only for arguments: `InvalidArg` if `msgs` or `pks` is not an array, an element has the
 *   wrong type, or `sig` is not a `Signature`; `BooleanExpected` for a non-boolean flag.
 */
export function aggregateVerify(
  msgs: readonly Uint8Array[],
  pks: readonly PublicKey[],
  sig: Signature,
  keyCheck?: boolean | null,
  sigCheck?: boolean | null,
): boolean;

/**
 * Verifies an aggregate signature by n keys on one common message. The keys are summed without
 * any check of their own, so a key at infinity adds nothing and only keys that sum to the point at
 * infinity give false: use it only with keys that were validated when they were decoded and whose
 * owners have proven possession of their secret keys (the validation guide shows the rogue-key
 * attack otherwise).
 * @param msg the message every key signed.
 * @param pks the public keys.
 * @param sig the aggregate signature.
 * @param sigCheck when true, also requires `sig` to be in the G2 subgroup. Default false.
 * @returns true if the signature is valid; false for an empty key list, keys that sum to the point
 *   at infinity, a failed requested check or a wrong signature (never throws for these).
 * @throws only for arguments: `InvalidArg` if `msg` is not a `Uint8Array`, `pks` is not an array
 *   of `PublicKey`s or `sig` is not a `Signature`; `BooleanExpected` for a non-boolean `sigCheck`.
 */
export function fastAggregateVerify(
  msg: Uint8Array,
  pks: readonly PublicKey[],
  sig: Signature,
  sigCheck?: boolean | null,
): boolean;

/**
 * Verifies many signature sets in one randomised check: each set is weighted by a fresh random
 * nonzero 64-bit scalar and one final pairing test covers the batch. Much faster than checking
 * the sets one by one. The answer is for the whole batch; it does not say which set failed
 * ({@link verifyMultipleAggregateSignaturesEach} does).
 * @param sets the signature sets; messages need not be distinct, and `pk` and `sig` may be
 *   aggregates.
 * @param keyCheck when true, also requires each key to be in the G1 subgroup. Default false. A key
 *   at infinity always gives false.
 * @param sigCheck when true, also requires each signature to be in the G2 subgroup. Default false.
 *   Without it, a true holds only for signatures already known to be in G2: one outside G2 whose
 *   part outside the group has small order h passes whenever its set's random weight is a multiple
 *   of h (about one time in h), where {@link verify} refuses it every time. Pass true for
 *   signatures not validated when they were decoded; likewise `keyCheck` for keys.
 * @returns true if every set is valid; false for an empty array, any invalid set or a failed
 *   requested check (never throws for these).
 * @throws only for arguments: `InvalidArg` if `sets` is not an array, a set lacks `msg`, `pk` or
 *   `sig`, or one of them has the wrong type; `ObjectExpected` for a `null` or `undefined` set;
 *   `BooleanExpected` for a non-boolean flag (the sets are read first).
 */
export function verifyMultipleAggregateSignatures(
  sets: readonly SignatureSet[],
  keyCheck?: boolean | null,
  sigCheck?: boolean | null,
): boolean;

// --- Extensions: verification off the JavaScript thread, and the bad sets of a batch ----------
// (What the asynchronous functions share is in the module comment at the top.)

/**
 * {@link verify} on the worker pool, with its inputs copied during the call; the JavaScript
 * thread goes on meanwhile.
 * @returns a promise of the same answer as {@link verify}: false, never a rejection, for a wrong
 *   signature, a failed requested check or a key at infinity.
 * @throws synchronously, returning no promise, what {@link verify} throws: `InvalidArg` if `msg`
 *   is not a `Uint8Array`, `pk` not a `PublicKey` or `sig` not a `Signature`;
 *   `BooleanExpected` for a non-boolean flag.
 */
export function asyncVerify(
  msg: Uint8Array,
  pk: PublicKey,
  sig: Signature,
  keyCheck?: boolean | null,
  sigCheck?: boolean | null,
): Promise<boolean>;

/**
 * {@link aggregateVerify} on the worker pool, with its inputs copied during the call.
 * @returns a promise of the same answer as {@link aggregateVerify} (false for empty lists or lists
 *   of different lengths); it never rejects for a failed check.
 * @throws synchronously, returning no promise, what {@link aggregateVerify} throws.
 */
export function asyncAggregateVerify(
  msgs: readonly Uint8Array[],
  pks: readonly PublicKey[],
  sig: Signature,
  keyCheck?: boolean | null,
  sigCheck?: boolean | null,
): Promise<boolean>;

/**
 * {@link fastAggregateVerify} on the worker pool, with its inputs copied during the call. The keys
 * are summed on the pool, with no check of their own (callers should hold proofs of possession
 * for them).
 * @returns a promise of the same answer as {@link fastAggregateVerify} (false for an empty key
 *   list or keys that sum to the point at infinity); it never rejects for a failed check.
 * @throws synchronously, returning no promise, what {@link fastAggregateVerify} throws.
 */
export function asyncFastAggregateVerify(
  msg: Uint8Array,
  pks: readonly PublicKey[],
  sig: Signature,
  sigCheck?: boolean | null,
): Promise<boolean>;

/**
 * {@link verifyMultipleAggregateSignatures} on the worker pool, with the sets copied during the
 * call; the random weights are drawn afresh for each call, on the pool. To keep a busy event loop
 * responsive, cut a large number of sets into batches of a hundred or so and keep a few batches
 * in flight at once (`examples/async-verify.mjs` does this).
 * @returns a promise of the same answer as {@link verifyMultipleAggregateSignatures} (false for
 *   an empty array or any invalid set); it never rejects for a failed check.
 * @throws synchronously, returning no promise, what {@link verifyMultipleAggregateSignatures}
 *   throws (the sets are read before the flags).
 */
export function asyncVerifyMultipleAggregateSignatures(
  sets: readonly SignatureSet[],
  keyCheck?: boolean | null,
  sigCheck?: boolean | null,
): Promise<boolean>;

/**
 * Batch verification that says which sets are bad. Messages are hashed and the requested checks
 * made once; the whole batch is checked as in {@link verifyMultipleAggregateSignatures}. A part
 * that fails is cut into two halves (the first holding ⌊m/2⌋ of its m sets), each checked with
 * weights of its own, down to single sets. With `keyCheck` and `sigCheck` both true, only the first
 * half is checked at first: if it passes, the second half holds the bad sets and is cut again
 * without a check of its own. That shortcut needs every check that holds a bad set to fail, which
 * is so when every key is in G1 and every signature in G2; a point outside its group may have a
 * part of small order that some weights remove, so that its set passes one check in a few.
 *
 * A set is `true` only if a check that contained it passed, with weights drawn for that check,
 * never because other sets passed: it passed one randomised batch check. It is `false` only if it
 * is bad: a check of that set alone failed, or a part holding it failed while every other set of
 * that part passed a check of its own (a wrong signature, a key at infinity, a failed requested
 * subgroup check). No good set is ever called bad. Without `sigCheck`, a signature outside G2 can pass a check
 * by chance (see {@link verifyMultipleAggregateSignatures}), and the finder checks a bad set again
 * in each part that holds it, calling it good if any check passes: such a set is called good far
 * more often than one batch check passes it, and more often in larger batches, though
 * {@link verify} refuses it. Callers that did not validate signatures (and keys) when decoding
 * them must pass `sigCheck` (and `keyCheck`) true. Runs synchronously: the calling thread takes
 * part in the checks and waits for them; independent checks run side by side on the worker pool.
 *
 * Cost: when every set is valid, one batch check. With k bad sets among n, on the order of
 * 2·k·log2(n) checks of parts that halve at each step, so the sets the checks hold in all come to
 * two or three times n for one bad set and grow slowly with k. Each check after the first reuses
 * the hashed messages and the subgroup checks and does only the weighted pairings, with the
 * signatures summed in one multi-scalar multiplication. Finding a few bad sets among a thousand
 * thus costs two to four times one batch check, and much less than verifying every set alone one
 * after the other; when many sets may be bad, verifying each with many {@link asyncVerify} calls
 * in flight is as fast or faster.
 * @param sets the signature sets, as for {@link verifyMultipleAggregateSignatures}.
 * @param keyCheck as for {@link verifyMultipleAggregateSignatures}. Default false.
 * @param sigCheck as for {@link verifyMultipleAggregateSignatures}. Default false; see above for
 *   what a true answer is worth without it.
 * @returns a new array of one boolean per set, in order; an empty array for no sets.
 * @throws only for arguments, what {@link verifyMultipleAggregateSignatures} throws.
 */
export function verifyMultipleAggregateSignaturesEach(
  sets: readonly SignatureSet[],
  keyCheck?: boolean | null,
  sigCheck?: boolean | null,
): boolean[];

/**
 * {@link verifyMultipleAggregateSignaturesEach} on the worker pool, with the sets copied during
 * the call.
 * @returns a promise of one boolean per set, in order, as
 *   {@link verifyMultipleAggregateSignaturesEach} answers; it never rejects for a failed check.
 * @throws synchronously, returning no promise, what {@link verifyMultipleAggregateSignatures}
 *   throws.
 */
export function asyncVerifyMultipleAggregateSignaturesEach(
  sets: readonly SignatureSet[],
  keyCheck?: boolean | null,
  sigCheck?: boolean | null,
): Promise<boolean[]>;

// --- Extensions: threshold signatures and proofs of possession -------------------------------
// (The scheme, dealing, checking and recovering are in the module comment at the top.)

/**
 * The id of a share holder in a threshold scheme: the nonzero scalar at which the polynomial is
 * evaluated, given as either
 *
 * - a Number, an integer from 1 to 4294967295 (2^32 − 1), or
 * - a `Uint8Array` of 32 bytes, a big-endian scalar from 1 to r − 1 (r the group order), for ids
 *   beyond the Numbers (ids derived from a hash, say).
 *
 * The Number n and the 32 bytes of n, big-endian, are the same id: `3` and a 32-byte array whose
 * last byte is 3 and the others 0 give the same share and the same recovery, and count as equal
 * ids in one list. bls-eth-wasm's `Id.setInt(n)` is the id n as well. The shares of
 * {@link SecretKey.split} have the ids 1 … count.
 *
 * Wherever an id is read (an argument, or an element of a list of ids), it throws:
 * `BLST_BAD_SCALAR` "Invalid scalar" for a Number that is 0, negative, not an integer, `NaN`,
 * ±`Infinity` or above 4294967295, and for 32 bytes whose value is 0 or not below r (values are
 * never reduced); `BLST_BAD_ENCODING` "Invalid encoding" for a `Uint8Array` that is not 32 bytes
 * long; for another object, the errors of byte arguments (`InvalidArg` "Get TypedArray info
 * failed" for a plain array, a `DataView`, an `ArrayBuffer` or an object, `InvalidArg` "Expected a
 * Uint8Array, got a typed array of element type n" for another typed array, n the number of its
 * element type); and `InvalidArg` "Expected an id (a Number or a Uint8Array), got String" for any other
 * value, with its type name (`Undefined`, `Null`, `Boolean`, `String`, `Symbol`, `Function`,
 * `BigInt`). A BigInt is not an id: pass `Number(n)`, or its 32 bytes.
 */
export type Id = number | Uint8Array;

/**
 * The secret share of the holder `id`: f(id) = Σ coefficients[j]·id^j mod r, the polynomial whose
 * coefficients are the given keys. `coefficients[0]` is the master key, and the number of
 * coefficients is the threshold. {@link SecretKey.split} does this for the ids 1 … n with fresh
 * random coefficients that it does not return; call this to keep the coefficients (to deal more
 * shares later). With one coefficient the share is that key, for every id.
 * @param coefficients the polynomial's coefficients c₀ … c₍ₖ₋₁₎, at least one; fresh secret
 *   random keys except c₀ (never reuse them across polynomials, and wipe them when dealt).
 * @param id the holder's {@link Id}.
 * @returns a new `SecretKey` (always of class `SecretKey`).
 * @throws `InvalidArg` if `coefficients` is not an array ("Given napi value is not an array") or
 *   an element is not a `SecretKey` ("Failed to recover `SecretKey` type from napi value"); the
 *   errors of {@link Id} for `id`; then `BLST_AGGR_TYPE_MISMATCH` for an empty array; and
 *   `BLST_BAD_SCALAR` "Invalid scalar" if f(id) is 0, which is no secret key (with random
 *   coefficients it does not happen).
 */
export function secretKeyShare(coefficients: readonly SecretKey[], id: Id): SecretKey;

/**
 * The public key of the holder `id`'s share, from the commitments alone: Σ commitments[j]·id^j.
 * With `commitments[j]` = `coefficients[j].toPublicKey()`, it equals
 * `secretKeyShare(coefficients, id).toPublicKey()`. Lets a holder check the share it was dealt, and
 * anyone check a holder's signature with {@link verify} before recovering. The commitments are
 * used as they are, without validation (decode received ones with `validate`); a point at infinity
 * adds nothing, and the result may be the point at infinity.
 * @param commitments the public keys of the coefficients, at least one, in order (as
 *   {@link SplitResult.commitments}).
 * @param id the holder's {@link Id}.
 * @returns a new `PublicKey`.
 * @throws `InvalidArg` if `commitments` is not an array or an element is not a `PublicKey`
 *   ("Failed to recover `PublicKey` type from napi value"); the errors of {@link Id} for `id`;
 *   then `BLST_AGGR_TYPE_MISMATCH` for an empty array.
 */
export function publicKeyShare(commitments: readonly PublicKey[], id: Id): PublicKey;

/**
 * Combines the signatures of k or more holders on one message into the master key's signature on
 * it: Σ λᵢ·signatures[i], where λᵢ are the Lagrange coefficients of `ids` at 0. The result is
 * exactly `master.sign(msg)`, when every signature is right and there are at least as many as the
 * threshold. Nothing is verified: a wrong signature, a wrong id, signatures on different messages
 * or too few of them give a wrong signature without an error, so {@link verify} the result
 * against the master public key (or each signature against {@link publicKeyShare} first, to find
 * a bad holder). Signatures are used as they are, without a subgroup check; a point at infinity
 * adds nothing, and the result may be the point at infinity. The Lagrange coefficients take time
 * that grows with the square of the number of signatures, spread over the worker pool, on the
 * calling thread: milliseconds for a thousand, seconds for tens of thousands.
 * @param signatures the holders' signatures, in any order.
 * @param ids the {@link Id} of each signature's holder: `ids[i]` is the id of the share that made
 *   `signatures[i]`. Distinct, and as many as the signatures.
 * @returns a new `Signature`.
 * @throws `InvalidArg` if `signatures` is not an array or an element is not a `Signature`
 *   ("Failed to recover `Signature` type from napi value"); `InvalidArg` if `ids` is not an array,
 *   and the errors of {@link Id} for an element; then `BLST_AGGR_TYPE_MISMATCH` for empty arrays or
 *   arrays of different lengths, and `InvalidArg` "Two ids are equal" for an id given twice (in
 *   either form).
 */
export function recoverSignature(signatures: readonly Signature[], ids: readonly Id[]): Signature;

/**
 * Recovers the master public key from the public keys of k or more shares, as
 * {@link recoverSignature} does over G1: Σ λᵢ·publicKeys[i]. The master public key is also
 * `commitments[0]`; this serves where only the holders' public keys are known.
 * @param publicKeys the shares' public keys, in any order, used without validation.
 * @param ids the {@link Id} of each key's share, distinct, as many as the keys.
 * @returns a new `PublicKey`; it may be the point at infinity.
 * @throws as {@link recoverSignature}, with `PublicKey` for `Signature`.
 */
export function recoverPublicKey(publicKeys: readonly PublicKey[], ids: readonly Id[]): PublicKey;

/**
 * Recovers the master secret key from k or more secret shares: Σ λᵢ·secretKeys[i] mod r. This
 * brings the master key together in one place, which a threshold scheme is there to avoid: recover
 * signatures instead, and use this only to move a key out of a threshold scheme on purpose.
 * @param secretKeys the secret shares, in any order.
 * @param ids the {@link Id} of each share, distinct, as many as the shares.
 * @returns a new `SecretKey` (always of class `SecretKey`).
 * @throws as {@link recoverSignature}, with `SecretKey` for `Signature`; and `BLST_BAD_SCALAR`
 *   "Invalid scalar" if the result is 0, which is no secret key (too few or wrong shares can give
 *   it, right ones never do).
 */
export function recoverSecretKey(secretKeys: readonly SecretKey[], ids: readonly Id[]): SecretKey;

/**
 * Checks a proof of possession, as {@link SecretKey.popProve} makes: a signature by `pk`, under the
 * proof-of-possession tag `BLS_POP_BLS12381G2_XMD:SHA-256_SSWU_RO_POP_`, of `pk`'s 48-byte
 * compressed encoding. Also validates both points: `pk` must not be the point at infinity and
 * must be in G1, and `proof` must be in G2. A valid proof shows that whoever made it holds `pk`'s
 * secret key; check one for every key before it is summed ({@link fastAggregateVerify},
 * {@link aggregatePublicKeys}).
 * @param pk the public key whose proof it is.
 * @param proof the proof.
 * @returns true for a valid proof by a valid key; false for a wrong proof (a signature of a
 *   message, or the proof of another key), a key at infinity or outside G1, or a proof outside G2
 *   (never throws for these).
 * @throws only for arguments: `InvalidArg` if `pk` is not a `PublicKey` or `proof` not a
 *   `Signature`.
 */
export function popVerify(pk: PublicKey, proof: Signature): boolean;

/**
 * Which build of the package this process loaded: `'native'`, the add-on compiled for this
 * platform (built here with `npx korvane-sig build`, or the prebuilt binary the package ships for
 * it), or `'wasm'`, the WebAssembly build, which runs wherever no native add-on loads. Both have
 * the same API; the WebAssembly build runs on one thread, so its async functions do their work on
 * the calling thread before they return their promise.
 *
 * The package picks native when a native add-on passes its known-answer check here and loads, and
 * wasm otherwise. The environment variable `KORVANE_SIG_RUNTIME` (`native` or `wasm`) allows only
 * that one; with `native`, loading the package throws an error that names why no native add-on
 * loads. `npx korvane-sig which` prints the build that loads, and why native was skipped.
 */
export const runtime: 'native' | 'wasm';
