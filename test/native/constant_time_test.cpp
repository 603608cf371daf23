// The secret paths under valgrind's memcheck, with every secret byte marked undefined: memcheck
// then reports each conditional branch and each memory index that depends on a secret, and
// valgrind's --error-exitcode fails the run. Covered: secret keys decoded from bytes and from hex
// text, key generation, EIP-2333 master and child derivation, signing, public key derivation,
// encoding a key to bytes and hex, threshold shares and recovery, and wiping. The engine itself
// marks public the few values it branches on (declassify.hpp); here only public results are, each
// with the reason. Also checks that the constant-time hex decoder agrees with the plain one.
//
//   valgrind --error-exitcode=99 --suppressions=test/native/constant_time.supp constant-time-test
//   constant-time-test leak-branch | leak-index   (controls: each must be reported)

#include <blst.h>
#include <valgrind/memcheck.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check.hpp"
#include "encoding.hpp"
#include "hex.hpp"
#include "signing.hpp"
#include "threshold.hpp"
#include "wipe.hpp"

namespace korvane_sig::test {
namespace {

constexpr std::string_view kKeyHex =
    "47b8192d77bf871b62e87859d653922725724a5c031afeabc60bcef5ff665138";
// Every digit of both cases, below the group order.
constexpr std::string_view kAllDigitsHex =
    "0123456789abcdefABCDEF0123456789abcdefABCDEF0123456789abcdefABCD";
constexpr std::string_view kGroupOrderHex =
    "73eda753299d7d483339d80809a1d80553bda402fffe5bfeffffffff00000001";
constexpr std::string_view kGroupOrderLessOneHex =
    "73eda753299d7d483339d80809a1d80553bda402fffe5bfeffffffff00000000";

// Marks memory as secret: from here on memcheck reports any branch or index that depends on it.
void classify(const void* data, std::size_t size) { VALGRIND_MAKE_MEM_UNDEFINED(data, size); }

// Whether memcheck still sees secret (undefined) bits in the memory: it shows the secret reached
// a result, so that a clean run is not clean merely because nothing secret flowed.
bool carries_secret(const void* data, std::size_t size) {
  std::vector<std::uint8_t> vbits(size);
  if (VALGRIND_GET_VBITS(data, vbits.data(), size) != 1) return false;
  for (std::uint8_t v : vbits) {
    if (v != 0) return true;
  }
  return false;
}

// Runs a section and checks that memcheck reported nothing while it ran.
void section(const char* name, const std::function<void()>& body) {
  const unsigned before = VALGRIND_COUNT_ERRORS;
  body();
  const unsigned reported = VALGRIND_COUNT_ERRORS - before;
  check(reported == 0, std::string(name) + ": " + std::to_string(reported) +
                           " branch(es) or index(es) on the secret reported above");
}

std::vector<std::uint8_t> bytes_of(std::string_view hex) {
  HexDecoded decoded = hex_decode(hex);
  check(decoded.ok(), "test data is hex");
  return decoded.bytes;
}

// The public key of a secret scalar, which the secret reaches, then made defined: a public key
// is public.
blst_p1_affine public_key_of_secret(const char* what, const SecretScalar& sk) {
  check(carries_secret(&sk.value, sizeof sk.value), std::string(what) + ": key marked secret");
  blst_p1_affine pk;
  public_key_of(&pk, sk);
  check(carries_secret(&pk, sizeof pk), std::string(what) + ": the secret reaches the public key");
  VALGRIND_MAKE_MEM_DEFINED(&pk, sizeof pk);  // a public key is public
  return pk;
}

blst_p1_affine public_key_of_plain(const SecretScalar& sk) {
  blst_p1_affine pk;
  public_key_of(&pk, sk);
  return pk;
}

bool same_key(const SecretScalar& secret, const SecretScalar& plain, const char* what) {
  const blst_p1_affine a = public_key_of_secret(what, secret);
  const blst_p1_affine b = public_key_of_plain(plain);
  return blst_p1_affine_is_equal(&a, &b);
}

// 32 bytes, as the engine gets them from JavaScript, decoded with the bytes marked secret.
void decode_bytes() {
  // [bytes, accepted]: in range (1 and r - 1 at its ends), then 0, r and 2^256 - 1, which the
  // range check refuses.
  const std::pair<std::string, bool> rows[] = {
      {std::string(kKeyHex), true},        {std::string(kAllDigitsHex), true},
      {std::string(62, '0') + "01", true}, {std::string(kGroupOrderLessOneHex), true},
      {std::string(64, '0'), false},       {std::string(kGroupOrderHex), false},
      {std::string(64, 'f'), false},
  };
  for (const auto& [hex, accepted] : rows) {
    const std::vector<std::uint8_t> plain_bytes = bytes_of(hex);
    SecretScalar plain;
    check(decode_scalar(&plain, plain_bytes) == (accepted ? BLST_SUCCESS : BLST_BAD_ENCODING),
          "fromBytes, plain: " + hex);

    std::vector<std::uint8_t> bytes = plain_bytes;
    classify(bytes.data(), bytes.size());
    SecretScalar sk;
    const BLST_ERROR code = decode_scalar(&sk, bytes);  // decode_scalar made its result public
    check(code == (accepted ? BLST_SUCCESS : BLST_BAD_ENCODING), "fromBytes: " + hex);
    if (accepted) check(same_key(sk, plain, "fromBytes"), "fromBytes: the key read: " + hex);
  }
}

// Hex text, as fromHex gets it, decoded with the whole text marked secret (prefixes included:
// where they end depends on the characters).
void decode_hex() {
  // [text, accepted]
  const std::pair<std::string, bool> rows[] = {
      {std::string(kKeyHex), true},
      {"0x" + std::string(kKeyHex), true},
      {"0x0x0x" + std::string(kKeyHex), true},
      {"0x" + std::string(kAllDigitsHex), true},
      {"0x" + std::string(62, '0') + "01", true},
      {"0x" + std::string(64, '0'), false},
      {"0x" + std::string(kGroupOrderHex), false},
      {std::string(64, 'F'), false},
  };
  for (const auto& [text, accepted] : rows) {
    const HexDecoded plain_decoded = hex_decode(strip_hex_prefix(text));
    SecretScalar plain;
    check(
        decode_scalar(&plain, plain_decoded.bytes) == (accepted ? BLST_SUCCESS : BLST_BAD_ENCODING),
        "fromHex, plain: " + text);

    std::string secret_text = text;
    classify(secret_text.data(), secret_text.size());
    HexDecoded decoded = hex_decode_secret(secret_text, kSecretKeyLength);
    check(decoded.ok() && decoded.bytes.size() == kSecretKeyLength, "fromHex: decodes " + text);
    SecretScalar sk;
    const BLST_ERROR code = decode_scalar(&sk, decoded.bytes);
    secure_wipe(decoded.bytes.data(), decoded.bytes.size());
    secure_wipe(secret_text.data(), secret_text.size());
    check(code == (accepted ? BLST_SUCCESS : BLST_BAD_ENCODING), "fromHex: " + text);
    if (accepted) check(same_key(sk, plain, "fromHex"), "fromHex: the key read: " + text);
  }
}

// Input key material for key generation and EIP-2333, marked secret; `info` and the child index
// are public.
void derive_keys() {
  std::array<std::uint8_t, 48> plain_ikm{};
  for (std::size_t i = 0; i < plain_ikm.size(); ++i) {
    plain_ikm[i] = static_cast<std::uint8_t>(37 * i + 11);
  }
  const std::string_view info_text = "korvane-sig constant time";
  const Bytes info(reinterpret_cast<const std::uint8_t*>(info_text.data()), info_text.size());

  for (const Bytes key_info : {Bytes{}, info}) {
    SecretScalar plain;
    check(keygen(&plain, plain_ikm, key_info) == BLST_SUCCESS, "keygen, plain");
    std::array<std::uint8_t, 48> ikm = plain_ikm;
    classify(ikm.data(), ikm.size());
    SecretScalar sk;
    check(keygen(&sk, ikm, key_info) == BLST_SUCCESS, "keygen");
    check(same_key(sk, plain, "keygen"), "keygen: the key made");
  }

  SecretScalar plain_master;
  check(derive_master_eip2333(&plain_master, plain_ikm) == BLST_SUCCESS, "master, plain");
  std::array<std::uint8_t, 48> ikm = plain_ikm;
  classify(ikm.data(), ikm.size());
  SecretScalar master;
  check(derive_master_eip2333(&master, ikm) == BLST_SUCCESS, "master");
  check(same_key(master, plain_master, "master"), "master: the key made");

  for (const std::uint32_t index : {0u, 42u, 0xFFFFFFFFu}) {
    SecretScalar plain_child;
    derive_child_eip2333(&plain_child, plain_master, index);
    SecretScalar parent = plain_master;
    classify(&parent.value, sizeof parent.value);
    SecretScalar child;
    derive_child_eip2333(&child, parent, index);
    check(same_key(child, plain_child, "child"), "child: the key made at " + std::to_string(index));
  }
}

// Signing with the key marked secret; the message is public.
void sign() {
  SecretScalar plain;
  check(decode_scalar(&plain, bytes_of(kKeyHex)) == BLST_SUCCESS, "signing key");
  for (const std::string_view message : {std::string_view{}, std::string_view{"a message"}}) {
    const Bytes msg(reinterpret_cast<const std::uint8_t*>(message.data()), message.size());
    blst_p2_affine expected;
    sign_message(&expected, plain, msg);

    SecretScalar sk = plain;
    classify(&sk.value, sizeof sk.value);
    blst_p2_affine signature;
    sign_message(&signature, sk, msg);
    check(carries_secret(&signature, sizeof signature), "sign: the secret reaches the signature");
    VALGRIND_MAKE_MEM_DEFINED(&signature, sizeof signature);  // a signature is public
    check(blst_p2_affine_is_equal(&signature, &expected), "sign: the signature made");
  }
}

// A secret key's bytes and hex text (toBytes, toHex) made from the key marked secret. The text is
// what the caller asked for: it is checked through a copy made defined.
void encode() {
  SecretScalar plain;
  check(decode_scalar(&plain, bytes_of(kAllDigitsHex)) == BLST_SUCCESS, "key to encode");
  SecretScalar sk = plain;
  classify(&sk.value, sizeof sk.value);
  SecretBytes encoded;
  encode_scalar(encoded.bytes, sk);
  std::string text(2 * kSecretKeyLength, '\0');
  hex_encode(text.data(), encoded.bytes);
  check(carries_secret(text.data(), text.size()), "toHex: the secret reaches the text");
  std::string shown = text;
  VALGRIND_MAKE_MEM_DEFINED(shown.data(), shown.size());  // the test's copy, to check the text
  std::string lower(kAllDigitsHex);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  check(shown == lower, "toHex: the text made");
  secure_wipe(text.data(), text.size());
  secure_wipe(shown.data(), shown.size());
}

// Threshold keys: shares evaluated from coefficients marked secret, and the key recovered from
// shares marked secret; the ids are public. A zero result, which the engine refuses, is the only
// answer made public on the way (declassify.hpp).
void threshold() {
  std::vector<SecretScalar> plain(3);
  for (std::size_t j = 0; j < plain.size(); ++j) {
    std::array<std::uint8_t, 32> ikm{};
    ikm.fill(static_cast<std::uint8_t>(j + 1));
    check(keygen(&plain[j], ikm, {}) == BLST_SUCCESS, "coefficient");
  }
  std::vector<SecretScalar> coefficients = plain;
  std::vector<const SecretScalar*> terms;
  for (SecretScalar& c : coefficients) {
    classify(&c.value, sizeof c.value);
    terms.push_back(&c);
  }
  const ShareId ids[] = {share_id(1), share_id(7), share_id(0xFFFFFFFFu)};
  std::vector<SecretScalar> shares(std::size(ids));
  std::vector<const SecretScalar*> share_terms;
  for (std::size_t i = 0; i < std::size(ids); ++i) {
    check(secret_share(&shares[i], terms, ids[i]) == ShareError::kNone, "share");
    check(carries_secret(&shares[i].value, sizeof shares[i].value),
          "share: the secret reaches the share");
    share_terms.push_back(&shares[i]);
  }
  SecretScalar recovered;
  check(recover_secret(&recovered, share_terms, ids) == ShareError::kNone, "recover");
  check(same_key(recovered, plain[0], "recover"), "recover: the key recovered is the master");
}

template <typename T>
bool all_public_zero(const T& storage) {
  if (carries_secret(&storage, sizeof storage)) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(&storage);
  for (std::size_t i = 0; i < sizeof storage; ++i) {
    if (p[i] != 0) return false;
  }
  return true;
}

// secure_wipe, directly and from the secret holders' destructors, over memory marked secret: it
// may not branch on what it overwrites, and every byte must be written (zero and no longer
// undefined) although the memory is dead right after.
void wipe() {
  std::array<std::uint8_t, 67> buffer{};  // an odd size, to catch a wipe by whole words only
  buffer.fill(0xA5);
  classify(buffer.data(), buffer.size());
  secure_wipe(buffer.data(), buffer.size());
  check(all_public_zero(buffer), "secure_wipe: every byte zeroed");

  alignas(SecretScalar) std::array<unsigned char, sizeof(SecretScalar)> scalar_storage{};
  auto* scalar = new (scalar_storage.data()) SecretScalar;
  std::memset(&scalar->value, 0x5A, sizeof scalar->value);
  classify(&scalar->value, sizeof scalar->value);
  scalar->~SecretScalar();
  check(all_public_zero(scalar_storage), "~SecretScalar: the scalar wiped");

  alignas(SecretBytes) std::array<unsigned char, sizeof(SecretBytes)> bytes_storage{};
  auto* bytes = new (bytes_storage.data()) SecretBytes;
  bytes->bytes.fill(0x5A);
  classify(bytes->bytes.data(), bytes->bytes.size());
  bytes->~SecretBytes();
  check(all_public_zero(bytes_storage), "~SecretBytes: the bytes wiped");
}

// The constant-time decoder gives what the plain one gives, bytes and failure, for every byte at
// the edges of the prefix and of the digits, and for every length around a key's.
void hex_agrees() {
  auto agree = [](const std::string& text) {
    const HexDecoded plain = hex_decode(strip_hex_prefix(text));
    const HexDecoded secret = hex_decode_secret(text, kSecretKeyLength);
    check(plain.bytes == secret.bytes && plain.failure == secret.failure,
          "hex_decode_secret agrees with hex_decode on \"" + text + "\" (" + secret.failure + ")");
  };
  for (const std::string& base :
       {std::string(kKeyHex), "0x" + std::string(kKeyHex), "0x0x" + std::string(kKeyHex)}) {
    for (const std::size_t at : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3},
                                 base.size() - 2, base.size() - 1}) {
      for (unsigned c = 0; c < 256; ++c) {
        std::string text = base;
        text[at] = static_cast<char>(c);
        agree(text);
      }
    }
  }
  for (std::size_t size = 0; size <= 70; ++size) {
    agree(std::string(size, 'a'));
    std::string prefixes;
    while (prefixes.size() < size) prefixes += "0x";
    agree(prefixes.substr(0, size));
    agree(prefixes.substr(0, size) + std::string(kKeyHex));
    agree("0x" + std::string(size, '0'));
  }
  agree("0x0x" + std::string(kKeyHex.substr(2)));  // a key's length, but "0x" where digits go
  agree("x0" + std::string(kKeyHex));
  agree("00" + std::string(kKeyHex));
}

// The controls: a branch and an index on a secret byte, which memcheck must report.
volatile int sink = 0;

int leak(std::string_view mode) {
  std::array<std::uint8_t, 32> key{};
  std::memcpy(key.data(), bytes_of(kKeyHex).data(), key.size());
  classify(key.data(), key.size());
  if (mode == "leak-branch") {
    if (key[0] & 1) sink = 1;
  } else {
    static const std::array<int, 256> table{};
    sink = table[key[0]];
  }
  return 0;
}

}  // namespace
}  // namespace korvane_sig::test

int main(int argc, char** argv) {
  using namespace korvane_sig::test;
  if (!RUNNING_ON_VALGRIND) {
    std::fprintf(stderr,
                 "constant-time-test: run me under valgrind (memcheck), see the top of "
                 "test/native/constant_time_test.cpp\n");
    return 2;
  }
  if (argc > 1) {
    const std::string_view mode = argv[1];
    if (mode != "leak-branch" && mode != "leak-index") {
      std::fprintf(stderr, "constant-time-test: unknown mode %s\n", argv[1]);
      return 2;
    }
    return leak(mode);
  }
  section("secret key from bytes", decode_bytes);
  section("secret key from hex", decode_hex);
  section("key generation and EIP-2333 derivation", derive_keys);
  section("signing", sign);
  section("secret key to bytes and hex", encode);
  section("threshold shares and recovery", threshold);
  section("wiping", wipe);
  section("hex decoders agree", hex_agrees);
  return report("constant-time-test");
}
