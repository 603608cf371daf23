'use strict';
// The known-answer check of an add-on binary, and the record of which binary passed it.
//
// The check loads a binary and compares its answers with signatures from the consensus layer's sign
// vectors (test/vectors/consensus/sign.json): three signers, each signing its own message, then
// verify, batch verification of the three sets, and the finder of bad sets among them.
// It runs in a child process with a time limit (checkInChild): a binary that crashes, hangs,
// cannot load, ends the process while loading or answers wrongly fails it. The child proves that
// it got through every check by printing PASSED last; an exit status of 0 alone is no proof.
//
// A binary that passed is recorded with its size and sha256: a prebuilt one when the package is
// packed (PACKED), a build from source by `korvane-sig build` (RECORD), any other by the loader
// (scripts/install/load.cjs) after checking it; the loader loads a recorded binary while it is
// unchanged, and checks any other first.
//
//   node scripts/install/known-answer.cjs [--timeout MS] path/to/korvane_sig.node
//
// Exits 0 when every check passes; otherwise prints what failed and exits 1. Written for any
// Node.js with Node-API 8 (Node.js 12.22 and later; no newer syntax), so that it can test a binary
// on old systems too.

const crypto = require('crypto');
const fs = require('fs');
const path = require('path');

const platform = process.platform + '-' + process.arch;

/** Where the add-on may be, in the order the loader tries them when nothing is recorded. */
const CANDIDATES = [
  path.join('build', 'Release', 'korvane_sig.node'),
  path.join('prebuilds', platform, 'korvane_sig.node'),
];
const PREBUILT = CANDIDATES[1];

/** The file, at the package's root, that records the binaries that passed the check here. */
const RECORD = 'checked-addon.json';

/**
 * The record of the prebuilt binaries as they were packed, each after passing the check
 * (scripts/release/prepack.mjs): one of them, unchanged, loads without a check of its own.
 */
const PACKED = path.join('prebuilds', 'checked.json');

/** What the child prints after its last check passed. */
const PASSED = 'korvane-sig: the known-answer checks passed';

/** How long the child may take; loading and checking takes well under a second. */
const TIME_LIMIT_MS = 60000;

// sign_case_11b8c7cad5238946, sign_case_8cd3d4d0d9a5b265 and sign_case_f2ae1097e7d0e18b.
const SIGNED = [
  {
    sk: '47b8192d77bf871b62e87859d653922725724a5c031afeabc60bcef5ff665138',
    msg: '0000000000000000000000000000000000000000000000000000000000000000',
    sig:
      'b23c46be3a001c63ca711f87a005c200cc550b9429d5f4eb38d74322144f1b63926da3388979e5321012fb1a0526bcd1' +
      '00b5ef5fe72628ce4cd5e904aeaa3279527843fae5ca9ca675f4f51ed8f83bbf7155da9ecc9663100a885d5dc6df96d9',
  },
  {
    sk: '328388aff0d4a5b7dc9205abd374e7e98f3cd9f3418edb4eafda5fb16473d216',
    msg: '5656565656565656565656565656565656565656565656565656565656565656',
    sig:
      'a4efa926610b8bd1c8330c918b7a5e9bf374e53435ef8b7ec186abf62e1b1f65aeaaeb365677ac1d1172a1f5b44b4e6d' +
      '022c252c58486c0a759fbdc7de15a756acc4d343064035667a594b4c2a6f0b0b421975977f297dba63ee2f63ffe47bb6',
  },
  {
    sk: '263dbd792f5b1be47ed85f8938c0f29586af0d3ac7b977f21c278fe1462040e3',
    msg: 'abababababababababababababababababababababababababababababababab',
    sig:
      '91347bccf740d859038fcdcaf233eeceb2a436bcaaee9b2aa3bfb70efe29dfb2677562ccbea1c8e061fb9971b0753c24' +
      '0622fab78489ce96768259fc01360346da5b9f579e5da0d941e4c6ba18a0e64906082375394f337fa1af2b7127b0d121',
  },
];

function hex(text) {
  return Buffer.from(text, 'hex');
}

function withSig(set, sig) {
  return { msg: set.msg, pk: set.pk, sig: sig };
}

/** Runs the checks in this process. Returns null when they all pass, otherwise what failed. */
function check(addonPath) {
  const bls = require(addonPath);
  const sets = [];
  for (let i = 0; i < SIGNED.length; i++) {
    const sk = bls.SecretKey.fromBytes(hex(SIGNED[i].sk));
    const msg = hex(SIGNED[i].msg);
    const got = Buffer.from(sk.sign(msg).toBytes()).toString('hex');
    if (got !== SIGNED[i].sig)
      return 'signed known message ' + i + ' as ' + got + ', expected ' + SIGNED[i].sig;
    sets.push({
      msg: msg,
      pk: sk.toPublicKey(),
      sig: bls.Signature.fromBytes(hex(SIGNED[i].sig), true),
    });
  }
  const first = sets[0];
  if (bls.verify(first.msg, first.pk, first.sig) !== true)
    return 'did not verify the known signature';
  if (bls.verify(hex('01'), first.pk, first.sig) !== false) {
    return 'verified the known signature for a different message';
  }

  // Two signatures swapped between their sets: a sum of the batch without random weights would
  // not notice. Then the finder without the subgroup checks, and with both, which takes a shortcut.
  const swapped = [withSig(sets[0], sets[1].sig), withSig(sets[1], sets[0].sig), sets[2]];
  const lastBad = [sets[0], sets[1], withSig(sets[2], sets[0].sig)];
  if (bls.verifyMultipleAggregateSignatures(sets) !== true)
    return 'batch verification refused three good sets';
  if (bls.verifyMultipleAggregateSignatures(swapped) !== false) {
    return 'batch verification accepted two sets with their signatures swapped';
  }
  const finds = [
    [swapped, false, 'false,false,true'],
    [lastBad, true, 'true,true,false'],
  ];
  for (let i = 0; i < finds.length; i++) {
    const got = bls.verifyMultipleAggregateSignaturesEach(finds[i][0], finds[i][1], finds[i][1]);
    if (!Array.isArray(got) || got.join() !== finds[i][2]) {
      const flags = 'subgroup checks ' + finds[i][1];
      return (
        'the finder (' +
        flags +
        ') answered ' +
        JSON.stringify(got) +
        ', expected [' +
        finds[i][2] +
        ']'
      );
    }
  }
  return null;
}

/**
 * Runs the checks in a child process of this Node.js, which must print PASSED and exit 0 within
 * timeoutMs. Returns null when it did, otherwise why not.
 */
function checkInChild(addonPath, timeoutMs) {
  const limit = timeoutMs || TIME_LIMIT_MS;
  // Deno runs a script through `deno run`, with the permissions that the check needs.
  const runner =
    typeof Deno === 'object' ? ['run', '--allow-read', '--allow-env', '--allow-ffi'] : [];
  const args = runner.concat([__filename, '--child', addonPath]);
  // Required here: a load of a recorded binary never starts a child, and skips loading the module.
  // Under Electron, process.execPath is the application: this variable makes it run as Node.js.
  const env = process.versions.electron
    ? Object.assign({}, process.env, { ELECTRON_RUN_AS_NODE: '1' })
    : process.env;
  const child = require('child_process').spawnSync(process.execPath, args, {
    env: env,
    encoding: 'utf8',
    timeout: limit,
    killSignal: 'SIGKILL',
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const lines = (child.stdout || '').trim().split('\n');
  if (child.status === 0 && lines[lines.length - 1] === PASSED) return null;
  if (child.error && child.error.code === 'ETIMEDOUT') {
    return 'it did not finish its checks within ' + limit + ' ms';
  }
  if (child.error) return child.error.message;
  if (child.signal) return 'it was killed by ' + child.signal;
  if (child.status === 0) return 'the process ended with status 0 before the checks were done';
  const output = (child.stderr || '').trim().split('\n').filter(Boolean);
  return output.slice(-3).join(' ') || 'exit ' + child.status;
}

function digest(file) {
  const bytes = fs.readFileSync(file);
  return { size: bytes.length, sha256: crypto.createHash('sha256').update(bytes).digest('hex') };
}

/** A candidate (a path relative to the package's root) as the records name it. */
function recordKey(file) {
  return file.split(path.sep).join('/');
}

function readRecord(file) {
  try {
    const record = JSON.parse(fs.readFileSync(file, 'utf8'));
    return record !== null && typeof record === 'object' ? record : {};
  } catch {
    return {};
  }
}

/**
 * Records `file` (one of CANDIDATES) under `packageRoot` as a binary that passed the check, beside
 * the others recorded there.
 */
function recordChecked(packageRoot, file, checked) {
  const recordFile = path.join(packageRoot, RECORD);
  const record = {};
  const earlier = readRecord(recordFile);
  for (const key of CANDIDATES.map(recordKey)) {
    if (earlier[key] && typeof earlier[key].sha256 === 'string') record[key] = earlier[key];
  }
  record[recordKey(file)] = checked || digest(path.join(packageRoot, file));
  // Written beside the record and renamed over it, so that a reader never sees half of one.
  const temp = recordFile + '.' + crypto.randomBytes(6).toString('hex');
  fs.writeFileSync(temp, JSON.stringify(record, null, 2) + '\n');
  fs.renameSync(temp, recordFile);
}

/**
 * Checks `file` (relative to `packageRoot`) in a child and records it as passed: returns null when
 * it passed, otherwise what failed. What is recorded is the digest of the bytes the child checked,
 * taken before it started: a file whose bytes changed while it was checked fails. With
 * `recordOptional`, a record that cannot be written (a read-only package) is left unwritten and the
 * next load checks again; otherwise that error is thrown.
 */
function checkAndRecord(packageRoot, file, recordOptional) {
  const full = path.join(packageRoot, file);
  const checked = digest(full);
  const failure = checkInChild(full);
  if (failure !== null) return failure;
  if (digest(full).sha256 !== checked.sha256) return 'the file changed while it was being checked';
  try {
    recordChecked(packageRoot, file, checked);
  } catch (err) {
    if (!recordOptional) throw err;
  }
  return null;
}

/**
 * Whether `file` under `packageRoot` is, byte for byte, a binary that passed the check: one that
 * RECORD names, or a prebuilt one as it was packed (PACKED, written when the package was packed).
 */
function isChecked(packageRoot, file) {
  const key = recordKey(file);
  const wanted = [RECORD, PACKED]
    .map((name) => readRecord(path.join(packageRoot, name))[key])
    .filter((d) => d && typeof d.sha256 === 'string');
  if (wanted.length === 0) return false;
  let d;
  try {
    d = digest(path.join(packageRoot, file));
  } catch {
    return false;
  }
  return wanted.some((w) => w.size === d.size && w.sha256 === d.sha256);
}

/** A yes/no setting from the environment: only 1, true or yes (any case) are yes. */
function isTrue(value) {
  return /^(1|true|yes)$/i.test(String(value || '').trim());
}

function main(args) {
  let failure;
  if (args[0] === '--child') {
    try {
      failure = check(path.resolve(args[1]));
    } catch (err) {
      failure = err && err.message ? err.message : String(err);
    }
    if (!failure) console.log(PASSED);
  } else {
    let timeout;
    if (args[0] === '--timeout') {
      timeout = Number(args[1]);
      args = args.slice(2);
    }
    if (args.length !== 1 || !(timeout === undefined || timeout > 0)) {
      console.error('usage: node known-answer.cjs [--timeout MS] <add-on binary>');
      process.exit(2);
    }
    failure = checkInChild(path.resolve(args[0]), timeout);
  }
  if (failure) {
    console.error(failure);
    process.exit(1);
  }
}

if (require.main === module) main(process.argv.slice(2));

module.exports = {
  CANDIDATES,
  PREBUILT,
  PACKED,
  RECORD,
  check,
  checkAndRecord,
  checkInChild,
  digest,
  isChecked,
  isTrue,
  recordChecked,
};
