// ES module entry: the same module as require('korvane-sig') (native or WebAssembly), so both see
// one set of classes and functions.
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const bls = require('./index.js');

export const {
  SECRET_KEY_LENGTH,
  PUBLIC_KEY_LENGTH_COMPRESSED,
  PUBLIC_KEY_LENGTH_UNCOMPRESSED,
  SIGNATURE_LENGTH_COMPRESSED,
  SIGNATURE_LENGTH_UNCOMPRESSED,
  aggregatePublicKeys,
  aggregateSignatures,
  aggregateSerializedPublicKeys,
  aggregateSerializedSignatures,
  aggregateWithRandomness,
  asyncAggregateWithRandomness,
  verify,
  aggregateVerify,
  fastAggregateVerify,
  verifyMultipleAggregateSignatures,
  SecretKey,
  PublicKey,
  Signature,
  AsyncAggregateWithRandomness,
  asyncVerify,
  asyncAggregateVerify,
  asyncFastAggregateVerify,
  asyncVerifyMultipleAggregateSignatures,
  verifyMultipleAggregateSignaturesEach,
  asyncVerifyMultipleAggregateSignaturesEach,
  secretKeyShare,
  publicKeyShare,
  recoverSignature,
  recoverPublicKey,
  recoverSecretKey,
  popVerify,
  runtime,
} = bls;

export default bls;
