// PublicKey and Signature, the two point classes, as the plain sums handle them: the point
// operations of their group, the class that holds their points, and how the sums decode and check
// their elements.
#pragma once

#include "curve.hpp"
#include "encoding.hpp"
#include "instance.hpp"

namespace korvane_sig {

struct PublicKeyClass : P1 {
  static constexpr ClassId kClass = ClassId::PublicKey;

  static BLST_ERROR decode(Affine* out, Bytes in) { return decode_p1(out, in); }
  // The per-element check of the plain sums: full key validation.
  static BLST_ERROR check(const Affine& p) { return validate_p1(p); }
};

struct SignatureClass : P2 {
  static constexpr ClassId kClass = ClassId::Signature;

  static BLST_ERROR decode(Affine* out, Bytes in) { return decode_p2(out, in); }
  // The per-element check of the plain sums: the subgroup test only, infinity allowed.
  static BLST_ERROR check(const Affine& p) { return validate_p2(p, false); }
};

}  // namespace korvane_sig
