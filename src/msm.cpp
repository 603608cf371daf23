/*
 * Computes sums of points times scalars in G1 and G2, and holds the random scalars used for
 * blinding. One template serves both groups: it drops points at infinity, cuts the rest into
 * pieces for the pool, then adds the partial sums and converts the total to affine form. Scalars
 * lie back to back, kBlindingScalarBytes each, in the order of the points.
 */
#include "msm.hpp"

#include <algorithm>
#include <vector>

#include "curve.hpp"
#include "pool.hpp"
#include "random.hpp"
#include "wipe.hpp"

namespace korvane_sig {

namespace {

// Smaller groups are not worth a job of their own: Pippenger's method pays off with size.
constexpr std::size_t kMinPointsPerPiece = 16;
// ... and bigger ones are cut up, so that no job keeps a pool thread from waiting verifications
// for long.
constexpr std::size_t kMaxPointsPerPiece = 512;

template <class Group>
void mult_piece(typename Group::Point* out, const typename Group::Affine* points, std::size_t n,
                const std::uint8_t* scalars) {
  // The size is in bytes, so the division may round down and the extra limb makes up for it: with
  // 8-byte limbs, 100 bytes give 12 + 1 limbs, or 104 bytes.
  std::vector<limb_t> scratch(Group::msm_scratch_size(n) / sizeof(limb_t) + 1);
  Group::msm(out, points, n, scalars, kBlindingScalarBits, scratch.data());
}

template <class Group>
void mult(typename Group::Affine* out, std::span<const typename Group::Affine> points,
          std::span<const std::uint8_t> scalars, std::size_t pieces, bool urgent) {
  using Affine = typename Group::Affine;
  const auto is_inf = [](const Affine& p) { return Group::is_inf(p); };

  // Without the points at infinity, when there are any: they add nothing to the sum.
  std::vector<Affine> kept_points;
  std::vector<std::uint8_t> kept_scalars;
  std::span<const Affine> used_points = points;
  const std::uint8_t* used_scalars = scalars.data();
  // Points and scalars are filtered together to keep them paired: {A, infinity, B} with {a, x, b}
  // becomes {A, B} with {a, b}. Without such points the caller's memory is used directly and
  // nothing is copied.
  if (std::any_of(points.begin(), points.end(), is_inf)) {
    kept_points.reserve(points.size());
    // Reserving the full size up front keeps the inserts from reallocating, which would leave
    // copies of scalars in freed memory that the wipe at the end can't reach.
    kept_scalars.reserve(points.size() * kBlindingScalarBytes);
    for (std::size_t i = 0; i < points.size(); ++i) {
      if (is_inf(points[i])) continue;
      kept_points.push_back(points[i]);
      const std::uint8_t* scalar = scalars.data() + i * kBlindingScalarBytes;
      kept_scalars.insert(kept_scalars.end(), scalar, scalar + kBlindingScalarBytes);
    }
    used_points = kept_points;
    used_scalars = kept_scalars.data();
  }

  const std::size_t n = used_points.size();
  // Covers both an empty input and one with nothing but points at infinity; partials[0] below
  // needs at least one piece.
  if (n == 0) {
    *out = Affine{};  // all zeros: the point at infinity
    return;
  }
  if (pieces == 0) pieces = msm_piece_count(n);
  // No piece may be empty: 3 points with 8 pieces asked for are cut into 3.
  pieces = std::min(pieces, n);

  std::vector<typename Group::Point> partials(pieces);
  run_chunked(
      n, pieces,
      [&](std::size_t piece, std::size_t begin, std::size_t end) {
        // Each piece writes its own slot of `partials`, so the jobs need no lock.
        mult_piece<Group>(&partials[piece], used_points.data() + begin, end - begin,
                          used_scalars + begin * kBlindingScalarBytes);
      },
      urgent);
  typename Group::Point sum = partials[0];
  for (std::size_t j = 1; j < pieces; ++j) Group::add(&sum, partials[j]);
  Group::to_affine(out, sum);
  // Clears the filtered copy alone; the caller's scalars remain the caller's to wipe.
  secure_wipe(kept_scalars.data(), kept_scalars.size());
}

}  // namespace

BlindingScalars::BlindingScalars(std::size_t n) {
  std::vector<std::uint64_t> draws(n);
  random_nonzero_u64(draws);
  store(draws);
  // The draws are wiped only after store has copied them into bytes_, which the destructor wipes.
  secure_wipe(draws.data(), draws.size() * sizeof draws[0]);
}

BlindingScalars::BlindingScalars(std::span<const std::uint64_t> values) { store(values); }

void BlindingScalars::store(std::span<const std::uint64_t> values) {
  bytes_.resize(values.size() * kBlindingScalarBytes);
  for (std::size_t i = 0; i < values.size(); ++i) {
    for (std::size_t b = 0; b < kBlindingScalarBytes; ++b) {
      // Lowest byte first, whatever the machine's byte order: 0x0102 is stored as 02, 01, then
      // zeros. kBlindingScalarBytes can't exceed 8, as shifting a 64-bit value by 64 is undefined.
      bytes_[i * kBlindingScalarBytes + b] = static_cast<std::uint8_t>(values[i] >> (8 * b));
    }
  }
}

BlindingScalars::~BlindingScalars() { secure_wipe(bytes_.data(), bytes_.size()); }

std::size_t msm_piece_count(std::size_t n) {
  return chunk_count(n, kMinPointsPerPiece, kMaxPointsPerPiece);
}

void p1s_mult(blst_p1_affine* out, std::span<const blst_p1_affine> points,
              std::span<const std::uint8_t> scalars, std::size_t pieces, bool urgent) {
  mult<P1>(out, points, scalars, pieces, urgent);
}

void p2s_mult(blst_p2_affine* out, std::span<const blst_p2_affine> points,
              std::span<const std::uint8_t> scalars, std::size_t pieces, bool urgent) {
  mult<P2>(out, points, scalars, pieces, urgent);
}

}  // namespace korvane_sig
