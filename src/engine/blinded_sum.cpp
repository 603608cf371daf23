/*
 * Decodes and checks signatures in parallel, then computes sums of points weighted by blinding
 * scalars. Each check gives every signature its own result slot, lets the pool fill the slots in
 * chunks, and scans them in index order afterwards. The sums take points that are already decoded
 * and hand them to the multi-scalar multiplication, so refusing bad signatures has to happen
 * before.
 */
#include "blinded_sum.hpp"

#include <vector>

#include "pool.hpp"

namespace korvane_sig {

namespace {

// Signatures are decoded (and checked) over the pool, a few dozen to a job.
constexpr std::size_t kMinSignaturesPerJob = 8;
constexpr std::size_t kMaxSignaturesPerJob = 64;

// Scanning by index makes the answer independent of job timing: if signatures 3 and 70 both fail,
// the code of 3 is returned even when 70 finished first. An empty list gives BLST_SUCCESS.
BLST_ERROR first_failure(const std::vector<BLST_ERROR>& codes) {
  for (BLST_ERROR code : codes) {
    if (code != BLST_SUCCESS) return code;
  }
  return BLST_SUCCESS;
}

}  // namespace

BLST_ERROR decode_signatures(std::span<blst_p2_affine> out, std::span<const Bytes> encoded,
                             bool check) {
  const std::size_t n = encoded.size();
  std::vector<BLST_ERROR> codes(n, BLST_SUCCESS);
  run_chunked(n, chunk_count(n, kMinSignaturesPerJob, kMaxSignaturesPerJob),
              [&](std::size_t, std::size_t begin, std::size_t end) {
                for (std::size_t i = begin; i < end; ++i) {
                  // Jobs cover separate index ranges, so they write `codes` and `out` without a
                  // lock.
                  codes[i] = decode_p2(&out[i], encoded[i]);
                  // Validation runs only on a decoded point, which also keeps a decoding error
                  // from being overwritten.
                  if (codes[i] == BLST_SUCCESS && check) codes[i] = validate_p2(out[i], true);
                }
              });
  return first_failure(codes);
}

BLST_ERROR check_signatures(std::span<const blst_p2_affine> sigs, bool urgent) {
  std::vector<BLST_ERROR> codes(sigs.size(), BLST_SUCCESS);
  run_chunked(
      sigs.size(), chunk_count(sigs.size(), kMinSignaturesPerJob, kMaxSignaturesPerJob),
      [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) codes[i] = validate_p2(sigs[i], true);
      },
      urgent);
  return first_failure(codes);
}

blst_p1_affine blinded_sum(std::span<const blst_p1_affine> pks, const BlindingScalars& scalars,
                           bool urgent) {
  blst_p1_affine sum;
  p1s_mult(&sum, pks, scalars.bytes(), kBlindingScalarBits, 0, urgent);
  return sum;
}

blst_p2_affine blinded_sum(std::span<const blst_p2_affine> sigs, const BlindingScalars& scalars,
                           bool urgent) {
  blst_p2_affine sum;
  p2s_mult(&sum, sigs, scalars.bytes(), kBlindingScalarBits, 0, urgent);
  return sum;
}

}  // namespace korvane_sig
