// Type-checked only (tsc --noEmit), never run: it uses every export of the package's
// declarations the way a program would, and marks wrong uses with @ts-expect-error, which fails
// the check if a wrong use ever stops being an error.
import {
  AsyncAggregateWithRandomness,
  PUBLIC_KEY_LENGTH_COMPRESSED,
  PUBLIC_KEY_LENGTH_UNCOMPRESSED,
  PublicKey,
  SECRET_KEY_LENGTH,
  SIGNATURE_LENGTH_COMPRESSED,
  SIGNATURE_LENGTH_UNCOMPRESSED,
  SecretKey,
  Signature,
  aggregatePublicKeys,
  aggregateSerializedPublicKeys,
  aggregateSerializedSignatures,
  aggregateSignatures,
  aggregateVerify,
  aggregateWithRandomness,
  asyncAggregateVerify,
  asyncAggregateWithRandomness,
  asyncFastAggregateVerify,
  asyncVerify,
  asyncVerifyMultipleAggregateSignatures,
  asyncVerifyMultipleAggregateSignaturesEach,
  fastAggregateVerify,
  popVerify,
  publicKeyShare,
  recoverPublicKey,
  recoverSecretKey,
  recoverSignature,
  secretKeyShare,
  verify,
  verifyMultipleAggregateSignatures,
  verifyMultipleAggregateSignaturesEach,
  type BlstErrorCode,
  type ErrorCode,
  type Id,
  type KorvaneSigError,
  type NapiErrorCode,
  type PkAndSerializedSig,
  type PkAndSig,
  type SignatureSet,
  type SplitResult,
} from 'korvane-sig';
import * as bls from 'korvane-sig';

// The constants are literal types.
const skLength: 32 = SECRET_KEY_LENGTH;
const pkLengths: readonly [48, 96] = [PUBLIC_KEY_LENGTH_COMPRESSED, PUBLIC_KEY_LENGTH_UNCOMPRESSED];
const sigLengths: readonly [96, 192] = [SIGNATURE_LENGTH_COMPRESSED, SIGNATURE_LENGTH_UNCOMPRESSED];

// SecretKey: the four factories and the five methods.
const ikm = new Uint8Array(32).fill(7);
const msg = new Uint8Array([1, 2, 3]);
const other = new Uint8Array([4, 5, 6]);
const sk: SecretKey = SecretKey.fromKeygen(ikm);
const skWithInfo: SecretKey = SecretKey.fromKeygen(ikm, new Uint8Array([9]));
const skNullInfo: SecretKey = SecretKey.fromKeygen(ikm, null);
const skUndefinedInfo: SecretKey = SecretKey.fromKeygen(ikm, undefined);
const skFromBytes: SecretKey = SecretKey.fromBytes(sk.toBytes());
const skFromHex: SecretKey = SecretKey.fromHex(sk.toHex());
const master: SecretKey = SecretKey.deriveMasterEip2333(ikm);
const child: SecretKey = master.deriveChildEip2333(0);
const skBytes: Uint8Array = sk.toBytes();
const skHex: string = sk.toHex();
const pk: PublicKey = sk.toPublicKey();
const sig: Signature = sk.sign(msg);

// PublicKey: the two factories and the three methods, with and without the optional flags.
const pkFromBytes: PublicKey = PublicKey.fromBytes(pk.toBytes());
const pkValidated: PublicKey = PublicKey.fromBytes(pk.toBytes(false), true);
const pkNullFlag: PublicKey = PublicKey.fromBytes(pk.toBytes(null), null);
const pkFromHex: PublicKey = PublicKey.fromHex(pk.toHex());
const pkFromHexValidated: PublicKey = PublicKey.fromHex(pk.toHex(true), false);
const keyValid: void = pk.keyValidate();
const pkHexUncompressed: string = pk.toHex(false);

// Signature: the two factories and the three methods.
const sigFromBytes: Signature = Signature.fromBytes(sig.toBytes());
const sigValidated: Signature = Signature.fromBytes(sig.toBytes(false), true, false);
const sigFromHex: Signature = Signature.fromHex(sig.toHex());
const sigFromHexFlags: Signature = Signature.fromHex(sig.toHex(null), null, true);
const sigValid: void = sig.sigValidate();
const sigValidNoInfinityCheck: void = sig.sigValidate(false);
const sigBytes: Uint8Array = sig.toBytes(true);
const sigHex: string = sig.toHex(false);

// Subclasses: the static factories return an instance of the class they are called on.
class TaggedKey extends PublicKey {
  readonly tag = 'mine';
}
const tagged: TaggedKey = TaggedKey.fromBytes(pk.toBytes());
const taggedFromHex: TaggedKey = TaggedKey.fromHex(pk.toHex(), true);
const taggedTag: 'mine' = tagged.tag;
const taggedIsKey: PublicKey = tagged;
class MySecret extends SecretKey {}
const mySecret: MySecret = MySecret.fromKeygen(ikm);
const myChild: SecretKey = mySecret.deriveChildEip2333(1);
class MySignature extends Signature {}
const mySig: MySignature = MySignature.fromHex(sig.toHex(), true);

// The plain sums.
const sk2 = SecretKey.fromBytes(new Uint8Array(32).fill(2));
const pk2 = sk2.toPublicKey();
const aggPk: PublicKey = aggregatePublicKeys([pk, pk2]);
const aggPkValidated: PublicKey = aggregatePublicKeys([pk, pk2] as const, true);
const aggSig: Signature = aggregateSignatures([sig, sk2.sign(msg)], null);
const aggPkSerialized: PublicKey = aggregateSerializedPublicKeys([
  pk.toBytes(),
  pk2.toBytes(false),
]);
const aggSigSerialized: Signature = aggregateSerializedSignatures([sig.toBytes()], false);

// Verification.
const ok1: boolean = verify(msg, pk, sig);
const ok2: boolean = verify(msg, pk, sig, true, true);
const ok3: boolean = verify(msg, tagged, mySig, null, undefined);
const ok4: boolean = aggregateVerify(
  [msg, other],
  [pk, pk2],
  aggregateSignatures([sig, sk2.sign(other)]),
);
const ok5: boolean = aggregateVerify([msg], [pk], sig, false, null);
const ok6: boolean = fastAggregateVerify(msg, [pk, pk2], aggSig);
const ok7: boolean = fastAggregateVerify(msg, [pk], sig, true);

// Batch verification with SignatureSet objects.
const set: SignatureSet = { msg, pk, sig };
const sets: SignatureSet[] = [set, { msg, pk: pk2, sig: sk2.sign(msg) }];
const ok8: boolean = verifyMultipleAggregateSignatures(sets);
const ok9: boolean = verifyMultipleAggregateSignatures(sets, true, null);

// Blinded aggregation, synchronous and as a promise, with PkAndSerializedSig objects.
const pkAndSerialized: PkAndSerializedSig = { pk, sig: sig.toBytes() };
const blinded: PkAndSig = aggregateWithRandomness([
  pkAndSerialized,
  { pk: pk2, sig: sk2.sign(msg).toBytes(false) },
]);
const blindedPk: PublicKey = blinded.pk;
const blindedSig: Signature = blinded.sig;
const pending: Promise<PkAndSig> = asyncAggregateWithRandomness([pkAndSerialized]);

async function checkAsync(): Promise<boolean> {
  const { pk: apk, sig: asig } = await asyncAggregateWithRandomness([pkAndSerialized]);
  return verify(msg, apk, asig);
}

// Verification off the JavaScript thread, and one answer per set of a batch.
const asyncOk1: Promise<boolean> = asyncVerify(msg, pk, sig);
const asyncOk2: Promise<boolean> = asyncVerify(msg, tagged, mySig, true, null);
const asyncOk3: Promise<boolean> = asyncAggregateVerify([msg], [pk], sig, undefined, true);
const asyncOk4: Promise<boolean> = asyncFastAggregateVerify(msg, [pk, pk2] as const, aggSig, false);
const asyncOk5: Promise<boolean> = asyncVerifyMultipleAggregateSignatures(sets, null, true);
const perSet: boolean[] = verifyMultipleAggregateSignaturesEach(sets);
const perSetChecked: boolean[] = verifyMultipleAggregateSignaturesEach(
  sets as readonly SignatureSet[],
  true,
  true,
);
const asyncPerSet: Promise<boolean[]> = asyncVerifyMultipleAggregateSignaturesEach(sets, false);

async function badSets(): Promise<number[]> {
  const answers = await asyncVerifyMultipleAggregateSignaturesEach(sets, true, true);
  const valid: boolean =
    (await asyncVerifyMultipleAggregateSignatures(sets)) && answers.every(Boolean);
  return valid ? [] : answers.flatMap((good, i) => (good ? [] : [i]));
}

// Threshold signatures: dealing, shares from chosen coefficients, recovery with ids as Numbers
// or as 32 bytes, and the public key of a share from the commitments.
const dealt: SplitResult = sk.split(3, 5);
const dealtShares: SecretKey[] = dealt.shares;
const dealtCommitments: PublicKey[] = dealt.commitments;
const mine: SplitResult = mySecret.split(2, 3);
const myShare: SecretKey = mine.shares[0];
const idBytes: Uint8Array = new Uint8Array(32).fill(3, 31);
const someIds: Id[] = [1, 2, idBytes];
const ownShare: SecretKey = secretKeyShare([sk, sk2], 7);
const ownShareByBytes: SecretKey = secretKeyShare([sk, sk2] as const, idBytes);
const sharePk: PublicKey = publicKeyShare(dealt.commitments, idBytes);
const partials: Signature[] = dealt.shares.slice(0, 3).map((share) => share.sign(msg));
const recovered: Signature = recoverSignature(partials, someIds);
const recoveredFromSubclass: Signature = recoverSignature([mySig, sig], [1, 2] as const);
const recoveredPk: PublicKey = recoverPublicKey(
  dealt.shares.map((share) => share.toPublicKey()),
  [1, 2, 3, 4, 5],
);
const recoveredSk: SecretKey = recoverSecretKey([myShare, mine.shares[1]], [1, 2]);

// Proofs of possession, and comparing points.
const proof: Signature = sk.popProve();
const proofOk: boolean = popVerify(pk, proof);
const proofOfSubclass: boolean = popVerify(tagged, mySecret.popProve());
const samePk: boolean = pk.equals(pkFromHex) && tagged.equals(pk) && pk.equals(tagged);
const sameSig: boolean = recovered.equals(sig) && mySig.equals(sig);
const atInfinity: boolean = pk.isInfinity() || sig.isInfinity();

// The error type: every code is a string, and the known codes narrow.
function describe(err: unknown): string {
  if (err instanceof Error && 'code' in err) {
    const coded = err as KorvaneSigError;
    const code: string = coded.code;
    const known: ErrorCode = coded.code;
    if (coded.code === 'INVALID_HEX' || coded.code === 'BLST_BAD_ENCODING') return coded.message;
    return `${code} ${known}`;
  }
  return String(err);
}
const blstCode: BlstErrorCode = 'BLST_PK_IS_INFINITY';
const napiCode: NapiErrorCode = 'BooleanExpected';
const rejected: Promise<string> = pending.then(
  () => 'resolved',
  (err: unknown) => describe(err),
);

// The namespace import sees the same members.
const viaNamespace: boolean = bls.verify(msg, bls.SecretKey.fromKeygen(ikm).toPublicKey(), sig);
const asyncClass: typeof AsyncAggregateWithRandomness = bls.AsyncAggregateWithRandomness;
const asyncInstance: AsyncAggregateWithRandomness | undefined = undefined;

// Wrong uses: each line below must be a type error.

// @ts-expect-error the constructor is not callable
new SecretKey();
// @ts-expect-error the constructor is not callable
new PublicKey();
// @ts-expect-error the constructor is not callable
new Signature();
// @ts-expect-error the constructor is not callable
new AsyncAggregateWithRandomness();
// @ts-expect-error a subclass that does not declare a public constructor cannot be made with new
new TaggedKey();

// @ts-expect-error a number where a Uint8Array is expected
SecretKey.fromBytes(32);
// @ts-expect-error a plain array where a Uint8Array is expected
sk.sign([1, 2, 3]);
// @ts-expect-error a string where a Uint8Array is expected
verify('message', pk, sig);

// @ts-expect-error a missing required argument
verify(msg, pk);
// @ts-expect-error a missing required argument
sk.deriveChildEip2333();
// @ts-expect-error a missing required argument
aggregatePublicKeys();

// @ts-expect-error a wrong property in a SignatureSet
const badSet: SignatureSet = { message: msg, pk, sig };
// @ts-expect-error a SignatureSet whose pk is a Signature
verifyMultipleAggregateSignatures([{ msg, pk: sig, sig }]);
// @ts-expect-error a PkAndSerializedSig whose sig is a Signature instead of bytes
aggregateWithRandomness([{ pk, sig }]);

// @ts-expect-error a Signature where a PublicKey is expected
verify(msg, sig, sig);
// @ts-expect-error a look-alike object is not a PublicKey
verify(msg, { keyValidate() {}, toBytes: () => msg, toHex: () => '' }, sig);
// @ts-expect-error a flag is a boolean, not a number
pk.toBytes(1);
// @ts-expect-error a flag is a boolean, not a string
verify(msg, pk, sig, 'true');
// @ts-expect-error a BigInt where a Number is expected
sk.deriveChildEip2333(1n);
const { fromBytes } = SecretKey;
// @ts-expect-error a static factory detached from its class has no class to make
fromBytes(skBytes);
// @ts-expect-error verify returns a boolean, not a promise
const notAPromise: Promise<boolean> = verify(msg, pk, sig);
// @ts-expect-error the result of the async variant is a promise, not the result object
const notAResult: PkAndSig = asyncAggregateWithRandomness([pkAndSerialized]);
// @ts-expect-error asynchronous verification answers with a promise, not a boolean
const notABoolean: boolean = asyncVerify(msg, pk, sig);
// @ts-expect-error a missing required argument
asyncAggregateVerify([msg], [pk]);
// @ts-expect-error a string where a Uint8Array is expected
asyncFastAggregateVerify('message', [pk], sig);
// @ts-expect-error a Signature in the list of keys
asyncFastAggregateVerify(msg, [pk, sig], sig);
// @ts-expect-error a flag is a boolean, not a number
asyncVerify(msg, pk, sig, 1);
// @ts-expect-error a SignatureSet whose sig is bytes
asyncVerifyMultipleAggregateSignatures([{ msg, pk, sig: sig.toBytes() }]);
// @ts-expect-error the per-set answers are booleans, not numbers
const notIndices: number[] = verifyMultipleAggregateSignaturesEach(sets);
// @ts-expect-error the per-set answers are a list, not one boolean
const notOneAnswer: boolean = verifyMultipleAggregateSignaturesEach(sets);
// @ts-expect-error a SignatureSet without its message
verifyMultipleAggregateSignaturesEach([{ pk, sig }]);
// @ts-expect-error the asynchronous per-set answers are a promise of a list
const notAList: boolean[] = asyncVerifyMultipleAggregateSignaturesEach(sets);
// @ts-expect-error a flag is a boolean, not a string
asyncVerifyMultipleAggregateSignaturesEach(sets, 'yes');
// @ts-expect-error an id is a Number or bytes, not a string
secretKeyShare([sk], '1');
// @ts-expect-error a BigInt is not an id
recoverSignature([sig], [1n]);
// @ts-expect-error public keys are not the coefficients of a secret share
secretKeyShare(dealt.commitments, 1);
// @ts-expect-error the ids are a list, one per signature
recoverSignature(partials, 1);
// @ts-expect-error secret keys where signatures are recovered
recoverSignature(dealt.shares, [1, 2, 3, 4, 5]);
// @ts-expect-error split is a method of the key to split, not a static factory
SecretKey.split(3, 5);
// @ts-expect-error split takes the threshold and the count
sk.split(3);
// @ts-expect-error split returns the shares and the commitments, not one key
const notOneShare: SecretKey = sk.split(2, 3);
// @ts-expect-error the commitments are public keys
const notSecret: SecretKey[] = dealt.commitments;
// @ts-expect-error the proof is checked against a PublicKey, and comes second
popVerify(proof, pk);
// @ts-expect-error a public key equals only a public key
pk.equals(sig);
// @ts-expect-error equals compares instances, not bytes
sig.equals(sig.toBytes());
// @ts-expect-error the lengths are exact literal types
const wrongLength: 48 = SECRET_KEY_LENGTH;
// @ts-expect-error a code that the package never uses
const wrongCode: ErrorCode = 'ENOENT';
