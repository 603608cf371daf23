#include "signing.hpp"

namespace korvane_sig {

void sign_message(blst_p2_affine* out, const SecretScalar& sk, Bytes msg) {
  blst_p2 hash;
  const auto* dst = reinterpret_cast<const std::uint8_t*>(kSignatureDst.data());
  blst_hash_to_g2(&hash, msg.data(), msg.size(), dst, kSignatureDst.size(), nullptr, 0);
  blst_sign_pk2_in_g1(nullptr, out, &hash, &sk.value);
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

BLST_ERROR derive_master_eip2333(SecretScalar* out, Bytes ikm) {
  if (ikm.size() < kMinimumIkmLength) return BLST_BAD_ENCODING;
  blst_derive_master_eip2333(&out->value, ikm.data(), ikm.size());
  return BLST_SUCCESS;
}

void derive_child_eip2333(SecretScalar* out, const SecretScalar& parent, std::uint32_t index) {
  blst_derive_child_eip2333(&out->value, &parent.value, index);
}

}  // namespace korvane_sig
