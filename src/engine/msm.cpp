/*
 * Cuts a multi-scalar multiplication into contiguous ranges of points, computes one partial sum
 * per range on the pool, and adds the partials up. The constructor drops points at infinity and
 * sizes the partials; each run writes only its own partial, so pieces need no lock, but sum must
 * wait until all have finished. The free functions at the end drive that whole sequence, and the
 * blinding scalars fed to it are drawn, serialized and wiped here too.
 */
#include "msm.hpp"

#include <algorithm>
#include <vector>

#include "pool.hpp"
#include "random.hpp"
#include "wipe.hpp"

namespace korvane_sig {

namespace {

// Smaller groups are not worth a job of their own: Pippenger's method pays off with size.
constexpr std::size_t kMinPointsPerPiece = 16;
// ... and bigger ones are cut up, so that a background multiplication, which stops between
// pieces while verifications wait for a thread, gives its thread up soon.
constexpr std::size_t kMaxPointsPerPiece = 512;

}  // namespace

template <class Group>
SplitMult<Group>::SplitMult(std::span<const Affine> points, std::span<const std::uint8_t> scalars,
                            std::size_t scalar_bits, std::size_t pieces)
    : points_(points), scalars_(scalars.data()), scalar_bits_(scalar_bits) {
  const std::size_t width = scalar_bytes(scalar_bits);
  const auto is_inf = [](const Affine& p) { return Group::is_inf(p); };
  // Without the points at infinity, when there are any: they add nothing to the sum.
  if (std::any_of(points.begin(), points.end(), is_inf)) {
    // Reserving for every point up front keeps the inserts below from reallocating, which would
    // leave an unwiped copy of scalars in freed memory.
    kept_points_.reserve(points.size());
    kept_scalars_.reserve(points.size() * width);
    for (std::size_t i = 0; i < points.size(); ++i) {
      if (is_inf(points[i])) continue;
      kept_points_.push_back(points[i]);
      const std::uint8_t* scalar = scalars.data() + i * width;
      kept_scalars_.insert(kept_scalars_.end(), scalar, scalar + width);
    }
    // From here the views point into this object's own vectors, so a memberwise copy would refer
    // to the source's buffers.
    points_ = kept_points_;
    scalars_ = kept_scalars_.data();
  }
  const std::size_t n = points_.size();
  if (n == 0) return;
  if (pieces == 0) pieces = msm_piece_count(n);
  try {
    // Capped at n so that no piece is empty: 5 points asked for in 8 pieces give 5 partials.
    partials_.resize(std::min(pieces, n));
  } catch (...) {
    secure_wipe(kept_scalars_.data(), kept_scalars_.size());  // no destructor runs
    throw;
  }
}

template <class Group>
SplitMult<Group>::~SplitMult() {
  // Empty unless a point at infinity forced the copy; the caller's own scalars are left to the
  // caller.
  secure_wipe(kept_scalars_.data(), kept_scalars_.size());
}

template <class Group>
void SplitMult<Group>::run(std::size_t piece) {
  const std::size_t n = points_.size();
  // Multiplying before dividing makes neighbouring ranges meet exactly: 10 points in 3 pieces give
  // [0, 3), [3, 6) and [6, 10).
  const std::size_t begin = piece * n / pieces();
  const std::size_t end = (piece + 1) * n / pieces();
  // The division rounds down, so the extra limb covers a remainder. The buffer is local because
  // pieces run side by side.
  std::vector<limb_t> scratch(Group::msm_scratch_size(end - begin) / sizeof(limb_t) + 1);
  Group::msm(&partials_[piece], points_.data() + begin, end - begin,
             scalars_ + begin * scalar_bytes(scalar_bits_), scalar_bits_, scratch.data());
}

template <class Group>
void SplitMult<Group>::sum(Affine* out) const {
  if (partials_.empty()) {
    *out = Affine{};  // all zeros: the point at infinity
    return;
  }
  typename Group::Point total = partials_[0];
  for (std::size_t j = 1; j < partials_.size(); ++j) Group::add(&total, partials_[j]);
  Group::to_affine(out, total);
}

// The member bodies are visible only here, so another group needs its own instantiation.
template class SplitMult<P1>;
template class SplitMult<P2>;

namespace {

template <class Group>
void mult(typename Group::Affine* out, std::span<const typename Group::Affine> points,
          std::span<const std::uint8_t> scalars, std::size_t scalar_bits, std::size_t pieces,
          bool urgent) {
  SplitMult<Group> split(points, scalars, scalar_bits, pieces);
  if (split.pieces() == 0) {
    split.sum(out);
    return;
  }
  // As many chunks as items, so the chunk index is the piece number and the range goes unused.
  run_chunked(
      split.pieces(), split.pieces(),
      [&](std::size_t piece, std::size_t, std::size_t) { split.run(piece); }, urgent);
  split.sum(out);
}

}  // namespace

BlindingScalars::BlindingScalars(std::size_t n) {
  std::vector<std::uint64_t> draws(n);
  // Set up before the draw, so the plain values are wiped even if store throws.
  const WipeOnExit wipe_draws(draws);
  random_nonzero_u64(draws);
  store(draws);
}

BlindingScalars::BlindingScalars(std::span<const std::uint64_t> values) { store(values); }

void BlindingScalars::store(std::span<const std::uint64_t> values) {
  bytes_.resize(values.size() * kBlindingScalarBytes);
  for (std::size_t i = 0; i < values.size(); ++i) {
    for (std::size_t b = 0; b < kBlindingScalarBytes; ++b) {
      // Shifting fixes the byte order on any host: 0x0102 is stored as 02 01 and six zero bytes.
      bytes_[i * kBlindingScalarBytes + b] = static_cast<std::uint8_t>(values[i] >> (8 * b));
    }
  }
}

BlindingScalars::~BlindingScalars() { secure_wipe(bytes_.data(), bytes_.size()); }

std::size_t msm_piece_count(std::size_t n) {
  return chunk_count(n, kMinPointsPerPiece, kMaxPointsPerPiece);
}

void p1s_mult(blst_p1_affine* out, std::span<const blst_p1_affine> points,
              std::span<const std::uint8_t> scalars, std::size_t scalar_bits, std::size_t pieces,
              bool urgent) {
  mult<P1>(out, points, scalars, scalar_bits, pieces, urgent);
}

void p2s_mult(blst_p2_affine* out, std::span<const blst_p2_affine> points,
              std::span<const std::uint8_t> scalars, std::size_t scalar_bits, std::size_t pieces,
              bool urgent) {
  mult<P2>(out, points, scalars, scalar_bits, pieces, urgent);
}

}  // namespace korvane_sig
