'use strict';
// Loads an add-on binary and checks it against one known answer: a signature from the consensus
// layer's sign vectors (test/vectors/consensus/sign.json, case sign_case_11b8c7cad5238946), its
// verification, and the refusal of a different message. The install runs it in a child process
// before it accepts a prebuilt binary, so a binary that crashes, cannot load, or computes a wrong
// answer here is never used.
//
//   node scripts/known-answer.cjs path/to/korvane_sig.node
//   node scripts/known-answer.cjs --install   (see acceptPrebuilt)
//
// Exits 0 when every check passes; otherwise prints what failed and exits 1. Written for any
// Node.js with Node-API 8 (no newer syntax), so that it can test a binary on old systems too.

const SECRET_KEY = '47b8192d77bf871b62e87859d653922725724a5c031afeabc60bcef5ff665138';
const MESSAGE = '0000000000000000000000000000000000000000000000000000000000000000';
const SIGNATURE =
  'b23c46be3a001c63ca711f87a005c200cc550b9429d5f4eb38d74322144f1b63926da3388979e5321012fb1a0526bcd1' +
  '00b5ef5fe72628ce4cd5e904aeaa3279527843fae5ca9ca675f4f51ed8f83bbf7155da9ecc9663100a885d5dc6df96d9';

function check(addonPath) {
  const bls = require(addonPath);
  const sk = bls.SecretKey.fromBytes(Buffer.from(SECRET_KEY, 'hex'));
  const message = Buffer.from(MESSAGE, 'hex');
  const signature = sk.sign(message);
  const got = Buffer.from(signature.toBytes()).toString('hex');
  if (got !== SIGNATURE) return 'signed the known message as ' + got + ', expected ' + SIGNATURE;
  const pk = sk.toPublicKey();
  if (bls.verify(message, pk, signature) !== true) return 'did not verify the known signature';
  if (bls.verify(Buffer.from('01', 'hex'), pk, signature) !== false) {
    return 'verified the known signature for a different message';
  }
  return null;
}

// The first step of installing the package: accepts the prebuilt binary for this platform when it
// passes, so that the usual install starts one process and no more. Exits 1 without a word in
// every other case (nothing prebuilt here, a build from source asked for, a clone of the
// repository, a failed check), and scripts/build.mjs, which the install runs next, says why.
function acceptPrebuilt() {
  const path = require('path');
  const fs = require('fs');
  const root = path.join(__dirname, '..');
  const platform = process.platform + '-' + process.arch;
  const prebuilt = path.join(root, 'prebuilds', platform, 'korvane_sig.node');
  if (process.env.KORVANE_SIG_BUILD_FROM_SOURCE || fs.existsSync(path.join(root, '.git'))) return false;
  if (!fs.existsSync(prebuilt)) return false;
  let failure;
  try {
    failure = check(prebuilt);
  } catch (err) {
    failure = err;
  }
  if (failure) return false;
  console.log('korvane-sig: using the prebuilt add-on for ' + platform);
  return true;
}

if (require.main === module) {
  const addonPath = process.argv[2];
  if (addonPath === '--install') process.exit(acceptPrebuilt() ? 0 : 1);
  if (!addonPath) {
    console.error('usage: node known-answer.cjs <add-on binary>');
    process.exit(2);
  }
  let failure;
  try {
    failure = check(require('path').resolve(addonPath));
  } catch (err) {
    failure = err && err.message ? err.message : String(err);
  }
  if (failure) {
    console.error(failure);
    process.exit(1);
  }
}

module.exports = { check };
