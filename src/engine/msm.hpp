// Multi-scalar multiplications with 64-bit scalars, spread over the worker pool: the blinded
// sums of keys and signatures. Nothing here touches Node-API.
#pragma once

#include <blst.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "curve.hpp"

namespace korvane_sig {

/** Scalars of the blinded sums: unsigned 64-bit, 8 bytes little-endian each. */
inline constexpr std::size_t kBlindingScalarBits = 64;
inline constexpr std::size_t kBlindingScalarBytes = kBlindingScalarBits / 8;

/**
 * n fresh random nonzero scalars of kBlindingScalarBytes bytes each, little-endian, drawn from
 * the calling thread's generator; wiped when dropped. Scalar i is `at(i)`, read with a bit width
 * of kBlindingScalarBits.
 */
class BlindingScalars {
 public:
  explicit BlindingScalars(std::size_t n);
  /** The given values, which must be nonzero: for checks that choose their scalars. */
  explicit BlindingScalars(std::span<const std::uint64_t> values);
  BlindingScalars(const BlindingScalars&) = delete;
  BlindingScalars& operator=(const BlindingScalars&) = delete;
  ~BlindingScalars();

  std::span<const std::uint8_t> bytes() const { return bytes_; }
  const std::uint8_t* at(std::size_t i) const { return bytes_.data() + i * kBlindingScalarBytes; }

 private:
  void store(std::span<const std::uint64_t> values);

  std::vector<std::uint8_t> bytes_;
};

/** The number of pieces a multiplication of `n` points is cut into on this process's pool. */
std::size_t msm_piece_count(std::size_t n);

/** Scalars as the multiplications read them: `bits` wide, each in (bits + 7) / 8 bytes,
 * little-endian, one after the other. */
inline constexpr std::size_t scalar_bytes(std::size_t bits) { return (bits + 7) / 8; }

/**
 * A multiplication as p1s_mult and p2s_mult make it, cut into pieces that the caller runs where it
 * likes, for instance beside other work of one fan-out: each piece once, on any thread, side by
 * side; then `sum`. Points at infinity are left out when it is made. The points and scalars must
 * outlive it.
 */
template <class Group>
class SplitMult {
 public:
  using Affine = typename Group::Affine;

  /** `pieces` 0: msm_piece_count of the points left. No pieces when no point is left. */
  SplitMult(std::span<const Affine> points, std::span<const std::uint8_t> scalars,
            std::size_t scalar_bits, std::size_t pieces = 0);
  SplitMult(const SplitMult&) = delete;
  SplitMult& operator=(const SplitMult&) = delete;
  ~SplitMult();

  std::size_t pieces() const { return partials_.size(); }
  void run(std::size_t piece);
  /** The sum of the pieces' results; the point at infinity when there are none. */
  void sum(Affine* out) const;

 private:
  std::vector<Affine> kept_points_;
  std::vector<std::uint8_t> kept_scalars_;
  std::span<const Affine> points_;
  const std::uint8_t* scalars_ = nullptr;
  std::size_t scalar_bits_;
  std::vector<typename Group::Point> partials_;
};

extern template class SplitMult<P1>;
extern template class SplitMult<P2>;

/**
 * out = the sum of scalar_i * point_i, where scalar_i is the i-th scalar of `scalar_bits` bits in
 * `scalars` (see scalar_bytes; kBlindingScalarBits for the blinded sums, 255 for scalars modulo
 * the group order). Points at infinity and their scalars are left
 * out of the multiplication (blst's small-input path would read them as a point off the curve);
 * when no point is left, out is the point at infinity.
 *
 * The work is cut into `pieces` pieces (0: msm_piece_count of the points left) that pool jobs and
 * the calling thread take in turn; `urgent` is false for work no JavaScript thread waits on. The
 * result does not depend on the cut.
 */
void p1s_mult(blst_p1_affine* out, std::span<const blst_p1_affine> points,
              std::span<const std::uint8_t> scalars, std::size_t scalar_bits,
              std::size_t pieces = 0, bool urgent = true);
void p2s_mult(blst_p2_affine* out, std::span<const blst_p2_affine> points,
              std::span<const std::uint8_t> scalars, std::size_t scalar_bits,
              std::size_t pieces = 0, bool urgent = true);

}  // namespace korvane_sig
