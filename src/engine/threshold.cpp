#include "threshold.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "curve.hpp"
#include "declassify.hpp"
#include "msm.hpp"
#include "pool.hpp"
#include "wipe.hpp"

namespace korvane_sig {

namespace {

// Scalars modulo the group order r, whose bit length this is.
constexpr std::size_t kScalarBits = 255;
constexpr std::size_t kScalarBytes = scalar_bytes(kScalarBits);
static_assert(kScalarBytes == sizeof(blst_scalar));

// A field element that held a secret, wiped when it goes.
struct SecretFr {
  blst_fr value{};

  SecretFr() = default;
  SecretFr(const SecretFr&) = delete;
  SecretFr& operator=(const SecretFr&) = delete;
  ~SecretFr() { secure_wipe(&value, sizeof value); }
};

blst_fr fr_of(const blst_scalar& s) {
  blst_fr out;
  blst_fr_from_scalar(&out, &s);
  return out;
}

blst_fr fr_one() {
  const std::uint64_t one[4] = {1, 0, 0, 0};
  blst_fr out;
  blst_fr_from_uint64(&out, one);
  return out;
}

// Zero in the field is zero in Montgomery form too. Branch-free over the limbs: callers of a
// secret value declassify only this one answer.
bool is_zero(const blst_fr& a) {
  limb_t bits = 0;
  for (limb_t limb : a.l) bits |= limb;
  // One bit: whether any limb is nonzero. Only that is made public: a zero secret ends the call.
  limb_t nonzero = (bits | (limb_t{0} - bits)) >> (8 * sizeof(limb_t) - 1);
  secure_wipe(&bits, sizeof bits);
  declassify(&nonzero, sizeof nonzero);
  return nonzero == 0;
}

// Rows of the O(k^2) products are worth a pool job from about this many multiplications on.
constexpr std::size_t kMultiplicationsPerJob = 8192;

// The Lagrange coefficients at 0 of distinct nonzero ids x_i:
//   L_i = prod_{j != i} x_j / (x_j - x_i) = (prod_j x_j) / (x_i * prod_{j != i} (x_j - x_i)),
// every denominator inverted with one inversion (Montgomery's trick). The ids are public, and so
// are the coefficients. Empty when two ids are equal: then, and only then, a denominator is zero.
std::vector<blst_fr> lagrange_at_zero(std::span<const ShareId> ids) {
  const std::size_t k = ids.size();
  std::vector<blst_fr> x(k);
  for (std::size_t i = 0; i < k; ++i) x[i] = fr_of(ids[i].value);

  std::vector<blst_fr> denominators(k);
  run_chunked(k, chunk_count(k, std::max<std::size_t>(1, kMultiplicationsPerJob / k), 0),
              [&](std::size_t, std::size_t begin, std::size_t end) {
                for (std::size_t i = begin; i < end; ++i) {
                  blst_fr d = x[i];
                  for (std::size_t j = 0; j < k; ++j) {
                    if (j == i) continue;
                    blst_fr difference;
                    blst_fr_sub(&difference, &x[j], &x[i]);
                    blst_fr_mul(&d, &d, &difference);
                  }
                  denominators[i] = d;
                }
              });

  // prefix[i] = d_0 * ... * d_{i-1}; one inversion of the whole product, then each inverse from
  // the running inverse and the prefix.
  std::vector<blst_fr> prefix(k);
  blst_fr running = fr_one();
  for (std::size_t i = 0; i < k; ++i) {
    prefix[i] = running;
    blst_fr_mul(&running, &running, &denominators[i]);
  }
  if (is_zero(running)) return {};
  blst_fr inverse;
  blst_fr_eucl_inverse(&inverse, &running);  // public: no need for the constant-time inversion

  blst_fr numerator = fr_one();
  for (const blst_fr& xi : x) blst_fr_mul(&numerator, &numerator, &xi);

  std::vector<blst_fr> coefficients(k);
  for (std::size_t i = k; i-- > 0;) {
    blst_fr inverse_i;  // 1 / d_i
    blst_fr_mul(&inverse_i, &inverse, &prefix[i]);
    blst_fr_mul(&inverse, &inverse, &denominators[i]);  // now 1 / (d_0 ... d_{i-1})
    blst_fr_mul(&coefficients[i], &numerator, &inverse_i);
  }
  return coefficients;
}

// Scalars for the multiplications: each field element as its canonical 32 little-endian bytes.
std::vector<std::uint8_t> scalar_bytes_of(std::span<const blst_fr> values) {
  std::vector<std::uint8_t> bytes(values.size() * kScalarBytes);
  for (std::size_t i = 0; i < values.size(); ++i) {
    blst_scalar s;
    blst_scalar_from_fr(&s, &values[i]);
    std::memcpy(bytes.data() + i * kScalarBytes, s.b, kScalarBytes);
  }
  return bytes;
}

void mult(blst_p1_affine* out, std::span<const blst_p1_affine> points, Bytes scalars) {
  p1s_mult(out, points, scalars, kScalarBits);
}
void mult(blst_p2_affine* out, std::span<const blst_p2_affine> points, Bytes scalars) {
  p2s_mult(out, points, scalars, kScalarBits);
}

template <class Group>
void points_mult(typename Group::Affine* out, std::span<const typename Group::Affine* const> points,
                 std::span<const blst_fr> scalars) {
  const std::vector<std::uint8_t> bytes = scalar_bytes_of(scalars);
  // One point times one, as a threshold of one gives: the point itself.
  constexpr std::uint8_t kOne[kScalarBytes] = {1};
  if (points.size() == 1 && std::memcmp(bytes.data(), kOne, kScalarBytes) == 0) {
    *out = *points[0];
    return;
  }
  std::vector<typename Group::Affine> copies(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) copies[i] = *points[i];
  mult(out, copies, bytes);
}

template <class Group>
ShareError recover_points(typename Group::Affine* out,
                          std::span<const typename Group::Affine* const> points,
                          std::span<const ShareId> ids) {
  const std::vector<blst_fr> coefficients = lagrange_at_zero(ids);
  if (coefficients.empty()) return ShareError::kEqualIds;
  points_mult<Group>(out, points, coefficients);
  return ShareError::kNone;
}

}  // namespace

ShareId share_id(std::uint32_t n) {
  const std::uint64_t limbs[4] = {n, 0, 0, 0};
  ShareId id;
  blst_scalar_from_uint64(&id.value, limbs);
  return id;
}

BLST_ERROR decode_share_id(ShareId* out, Bytes in) {
  if (in.size() != kScalarBytes) return BLST_BAD_ENCODING;
  ShareId id;
  blst_scalar_from_bendian(&id.value, in.data());
  if (!blst_sk_check(&id.value)) return BLST_BAD_SCALAR;  // zero, or not below the order
  *out = id;
  return BLST_SUCCESS;
}

ShareError secret_share(SecretScalar* out, std::span<const SecretScalar* const> coefficients,
                        const ShareId& id) {
  // Horner's rule from the highest coefficient down: acc = acc * x + c_j.
  const blst_fr x = fr_of(id.value);
  SecretFr acc;
  SecretFr term;
  blst_fr_from_scalar(&acc.value, &coefficients.back()->value);
  for (std::size_t j = coefficients.size() - 1; j-- > 0;) {
    blst_fr_from_scalar(&term.value, &coefficients[j]->value);
    blst_fr_mul(&acc.value, &acc.value, &x);
    blst_fr_add(&acc.value, &acc.value, &term.value);
  }
  if (is_zero(acc.value)) return ShareError::kZeroSecret;
  blst_scalar_from_fr(&out->value, &acc.value);
  return ShareError::kNone;
}

void public_share(blst_p1_affine* out, std::span<const blst_p1_affine* const> commitments,
                  const ShareId& id) {
  // The powers 1, x, x^2, ... of the (public) id, one per commitment.
  const blst_fr x = fr_of(id.value);
  std::vector<blst_fr> powers(commitments.size());
  powers[0] = fr_one();
  for (std::size_t j = 1; j < powers.size(); ++j) blst_fr_mul(&powers[j], &powers[j - 1], &x);
  points_mult<P1>(out, commitments, powers);
}

ShareError recover_secret(SecretScalar* out, std::span<const SecretScalar* const> shares,
                          std::span<const ShareId> ids) {
  const std::vector<blst_fr> coefficients = lagrange_at_zero(ids);
  if (coefficients.empty()) return ShareError::kEqualIds;
  SecretFr sum;
  SecretFr term;
  for (std::size_t i = 0; i < shares.size(); ++i) {
    blst_fr_from_scalar(&term.value, &shares[i]->value);
    blst_fr_mul(&term.value, &term.value, &coefficients[i]);
    blst_fr_add(&sum.value, &sum.value, &term.value);
  }
  if (is_zero(sum.value)) return ShareError::kZeroSecret;
  blst_scalar_from_fr(&out->value, &sum.value);
  return ShareError::kNone;
}

ShareError recover_p1(blst_p1_affine* out, std::span<const blst_p1_affine* const> points,
                      std::span<const ShareId> ids) {
  return recover_points<P1>(out, points, ids);
}

ShareError recover_p2(blst_p2_affine* out, std::span<const blst_p2_affine* const> points,
                      std::span<const ShareId> ids) {
  return recover_points<P2>(out, points, ids);
}

}  // namespace korvane_sig
