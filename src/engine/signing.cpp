/*
 * Signs messages, makes and checks proofs of possession, and creates or derives keys, leaving the
 * curve arithmetic to blst. Signatures and proofs share one path, sign_with, and differ in the
 * message and the domain separation tag, which keeps a signature over a key's bytes from passing
 * as a proof. The length checks in keygen and derive_master_eip2333 come before the blst calls,
 * because those return no status.
 */
#include "signing.hpp"

#include <array>

#include "random.hpp"

namespace korvane_sig {

namespace {

const std::uint8_t* dst_bytes(std::string_view dst) {
  return reinterpret_cast<const std::uint8_t*>(dst.data());
}

void sign_with(blst_p2_affine* out, const SecretScalar& sk, Bytes msg, std::string_view dst) {
  blst_p2 hash;
  blst_hash_to_g2(&hash, msg.data(), msg.size(), dst_bytes(dst), dst.size(), nullptr, 0);
  // The first argument would take the serialized signature; with null, blst writes just the affine
  // point.
  blst_sign_pk2_in_g1(nullptr, out, &hash, &sk.value);
}

}  // namespace

void sign_message(blst_p2_affine* out, const SecretScalar& sk, Bytes msg) {
  sign_with(out, sk, msg, kSignatureDst);
}

void prove_possession(blst_p2_affine* out, const SecretScalar& sk) {
  blst_p1_affine pk;
  public_key_of(&pk, sk);
  std::array<std::uint8_t, kPublicKeyLengthUncompressed> buffer;
  sign_with(out, sk, encode_p1(buffer, pk, true), kPopDst);
}

bool verify_possession(const blst_p1_affine& pk, const blst_p2_affine& proof) {
  // blst refuses a key at infinity and checks both points' subgroups itself.
  std::array<std::uint8_t, kPublicKeyLengthUncompressed> buffer;
  // The message must be the same compressed encoding that prove_possession signs, or no genuine
  // proof would verify.
  const Bytes msg = encode_p1(buffer, pk, true);
  return blst_core_verify_pk_in_g1(&pk, &proof, true, msg.data(), msg.size(), dst_bytes(kPopDst),
                                   kPopDst.size(), nullptr, 0) == BLST_SUCCESS;
}

void public_key_of(blst_p1_affine* out, const SecretScalar& sk) {
  blst_sk_to_pk2_in_g1(nullptr, out, &sk.value);
}

BLST_ERROR keygen(SecretScalar* out, Bytes ikm, Bytes info) {
  if (ikm.size() < kMinimumIkmLength || info.size() > kMaximumKeygenInfoLength) {
    return BLST_BAD_ENCODING;
  }
  blst_keygen(&out->value, ikm.data(), ikm.size(), info.data(), info.size());
  return BLST_SUCCESS;
}

void random_key(SecretScalar* out) {
  SecretBytes ikm;
  random_bytes(ikm.bytes);
  blst_keygen(&out->value, ikm.bytes.data(), ikm.bytes.size(), nullptr, 0);
}

BLST_ERROR derive_master_eip2333(SecretScalar* out, Bytes ikm) {
  if (ikm.size() < kMinimumIkmLength) return BLST_BAD_ENCODING;
  blst_derive_master_eip2333(&out->value, ikm.data(), ikm.size());
  return BLST_SUCCESS;
}

void derive_child_eip2333(SecretScalar* out, const SecretScalar& parent, std::uint32_t index) {
  // Every 32-bit index is a valid EIP-2333 index, so there is nothing to refuse.
  blst_derive_child_eip2333(&out->value, &parent.value, index);
}

}  // namespace korvane_sig
