// The point operations that differ between G1 (public keys, P1 after blst's blst_p1) and G2
// (signatures, P2), under one name, so that sums and multi-scalar multiplications are written once
// for both groups. Nothing here touches Node-API.
#pragma once

#include <blst.h>

#include <cstddef>
#include <cstdint>

namespace korvane_sig {

struct P1 {
  using Affine = blst_p1_affine;
  using Point = blst_p1;

  static bool is_inf(const Affine& p) { return blst_p1_affine_is_inf(&p); }
  static bool equal(const Affine& a, const Affine& b) { return blst_p1_affine_is_equal(&a, &b); }
  static void from_affine(Point* out, const Affine& p) { blst_p1_from_affine(out, &p); }
  static void add(Point* acc, const Affine& p) { blst_p1_add_or_double_affine(acc, acc, &p); }
  static void add(Point* acc, const Point& p) { blst_p1_add_or_double(acc, acc, &p); }
  static void to_affine(Affine* out, const Point& p) { blst_p1_to_affine(out, &p); }
  static std::size_t msm_scratch_size(std::size_t n) {
    return blst_p1s_mult_pippenger_scratch_sizeof(n);
  }
  static void msm(Point* out, const Affine* points, std::size_t n, const std::uint8_t* scalars,
                  std::size_t nbits, limb_t* scratch) {
    // A null second entry makes blst read both lists as contiguous arrays.
    const Affine* const point_list[2] = {points, nullptr};
    const std::uint8_t* const scalar_list[2] = {scalars, nullptr};
    blst_p1s_mult_pippenger(out, point_list, n, scalar_list, nbits, scratch);
  }
};

struct P2 {
  using Affine = blst_p2_affine;
  using Point = blst_p2;

  static bool is_inf(const Affine& p) { return blst_p2_affine_is_inf(&p); }
  static bool equal(const Affine& a, const Affine& b) { return blst_p2_affine_is_equal(&a, &b); }
  static void from_affine(Point* out, const Affine& p) { blst_p2_from_affine(out, &p); }
  static void add(Point* acc, const Affine& p) { blst_p2_add_or_double_affine(acc, acc, &p); }
  static void add(Point* acc, const Point& p) { blst_p2_add_or_double(acc, acc, &p); }
  static void to_affine(Affine* out, const Point& p) { blst_p2_to_affine(out, &p); }
  static std::size_t msm_scratch_size(std::size_t n) {
    return blst_p2s_mult_pippenger_scratch_sizeof(n);
  }
  static void msm(Point* out, const Affine* points, std::size_t n, const std::uint8_t* scalars,
                  std::size_t nbits, limb_t* scratch) {
    const Affine* const point_list[2] = {points, nullptr};
    const std::uint8_t* const scalar_list[2] = {scalars, nullptr};
    blst_p2s_mult_pippenger(out, point_list, n, scalar_list, nbits, scratch);
  }
};

/** A running sum: the first point starts it, every later one is added with mixed addition. */
template <class Group>
class Sum {
 public:
  void add(const typename Group::Affine& point) {
    if (empty_) {
      Group::from_affine(&acc_, point);
      empty_ = false;
    } else {
      Group::add(&acc_, point);
    }
  }

  /** The sum so far; the identity before any point was added. */
  typename Group::Affine affine() const {
    typename Group::Affine result;
    Group::to_affine(&result, acc_);
    return result;
  }

 private:
  typename Group::Point acc_{};
  bool empty_ = true;
};

}  // namespace korvane_sig
