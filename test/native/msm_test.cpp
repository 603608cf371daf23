// The multi-scalar multiplication against a plain sum of scalar multiples, with chosen scalars:
// the blinded sums' 64-bit scalars for every size from one point to a few thousand, and full
// 255-bit scalars (threshold recovery) for a range of sizes; points at infinity at the first,
// middle and last positions (and everywhere), and every way of cutting the work into pieces.
//
//   msm-test [seed]

#include <blst.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "check.hpp"
#include "curve.hpp"
#include "msm.hpp"
#include "pool.hpp"

namespace korvane_sig::test {
namespace {

std::array<std::uint8_t, 8> le_bytes(std::uint64_t v) {
  std::array<std::uint8_t, 8> out{};
  for (std::size_t b = 0; b < out.size(); ++b) out[b] = static_cast<std::uint8_t>(v >> (8 * b));
  return out;
}

struct G1Ops : P1 {
  static constexpr const char* kName = "G1";
  static const Point* generator() { return blst_p1_generator(); }
  static void mult(Point* out, const Point& p, const std::uint8_t* scalar, std::size_t bits) {
    blst_p1_mult(out, &p, scalar, bits);
  }
  static void negate(Point* p) { blst_p1_cneg(p, true); }
  static bool equal(const Affine& a, const Affine& b) { return blst_p1_affine_is_equal(&a, &b); }
  static void run(Affine* out, std::span<const Affine> points, std::span<const std::uint8_t> s,
                  std::size_t bits, std::size_t pieces) {
    p1s_mult(out, points, s, bits, pieces);
  }
};

struct G2Ops : P2 {
  static constexpr const char* kName = "G2";
  static const Point* generator() { return blst_p2_generator(); }
  static void mult(Point* out, const Point& p, const std::uint8_t* scalar, std::size_t bits) {
    blst_p2_mult(out, &p, scalar, bits);
  }
  static void negate(Point* p) { blst_p2_cneg(p, true); }
  static bool equal(const Affine& a, const Affine& b) { return blst_p2_affine_is_equal(&a, &b); }
  static void run(Affine* out, std::span<const Affine> points, std::span<const std::uint8_t> s,
                  std::size_t bits, std::size_t pieces) {
    p2s_mult(out, points, s, bits, pieces);
  }
};

// Which positions hold the point at infinity.
enum class Identities { None, First, Middle, Last, FirstMiddleLast, AllButOne, All };
constexpr Identities kPatterns[] = {
    Identities::None, Identities::First,           Identities::Middle,
    Identities::Last, Identities::FirstMiddleLast, Identities::AllButOne,
    Identities::All};
constexpr const char* kPatternNames[] = {
    "none", "first", "middle", "last", "first+middle+last", "all but one", "all"};

bool is_identity(Identities pattern, std::size_t i, std::size_t n) {
  const std::size_t middle = n / 2;
  switch (pattern) {
    case Identities::None:
      return false;
    case Identities::First:
      return i == 0;
    case Identities::Middle:
      return i == middle;
    case Identities::Last:
      return i == n - 1;
    case Identities::FirstMiddleLast:
      return i == 0 || i == middle || i == n - 1;
    case Identities::AllButOne:
      return i != middle;
    case Identities::All:
      return true;
  }
  return false;
}

// A scalar of `bits` bits in `out` (scalar_bytes(bits) bytes, little-endian): all ones for
// i % 7 == 0, one for i % 11 == 0, random otherwise, never zero.
void make_scalar(std::mt19937_64& rng, std::size_t i, std::size_t bits, std::uint8_t* out) {
  const std::size_t width = scalar_bytes(bits);
  for (std::size_t b = 0; b < width; b += 8) {
    const auto word = le_bytes(i % 7 == 0 ? ~std::uint64_t{0} : i % 11 == 0 ? 0 : rng());
    std::copy(word.begin(),
              word.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(8, width - b)),
              out + b);
  }
  if (bits % 8 != 0) out[width - 1] &= static_cast<std::uint8_t>((1u << (bits % 8)) - 1);
  if (i % 11 == 0 && i % 7 != 0) out[0] = 1;
  if (std::all_of(out, out + width, [](std::uint8_t v) { return v == 0; })) out[0] = 2;
}

template <class Ops>
void test_group(std::mt19937_64& rng, const std::vector<std::size_t>& sizes, std::size_t bits) {
  using Affine = typename Ops::Affine;
  using Point = typename Ops::Point;
  const std::size_t max_n = sizes.back();
  const std::size_t width = scalar_bytes(bits);

  // Points k_i * G and scalars s_i, with the extremes of the scalars' range among them; some
  // points repeat the one before or are its negation, so that the sums double and cancel.
  std::vector<Affine> points(max_n);
  std::vector<std::uint8_t> scalars(max_n * width);
  std::vector<Point> multiples(max_n);  // s_i * P_i, the reference's terms
  Point previous{};
  for (std::size_t i = 0; i < max_n; ++i) {
    Point p;
    if (i % 13 == 5) {
      p = previous;
    } else if (i % 13 == 9) {
      p = previous;
      Ops::negate(&p);
    } else {
      const auto k = le_bytes(rng() | 1);
      Ops::mult(&p, *Ops::generator(), k.data(), 64);
    }
    previous = p;
    Ops::to_affine(&points[i], p);
    std::uint8_t* scalar = scalars.data() + i * width;
    make_scalar(rng, i, bits, scalar);
    Ops::mult(&multiples[i], p, scalar, bits);
  }

  for (const std::size_t n : sizes) {
    for (std::size_t pi = 0; pi < std::size(kPatterns); ++pi) {
      const Identities pattern = kPatterns[pi];
      std::vector<Affine> input(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(n));
      Point expected{};  // all zeros: infinity
      bool any = false;
      for (std::size_t i = 0; i < n; ++i) {
        if (is_identity(pattern, i, n)) {
          input[i] = Affine{};
        } else if (!any) {
          expected = multiples[i];
          any = true;
        } else {
          Ops::add(&expected, multiples[i]);
        }
      }
      Affine want;
      Ops::to_affine(&want, expected);

      const std::size_t cuts[] = {1, msm_piece_count(n), Pool::get().size(), 3, n};
      for (const std::size_t pieces : cuts) {
        Affine got;
        Ops::run(&got, input, {scalars.data(), n * width}, bits, pieces);
        check(Ops::equal(got, want), std::string(Ops::kName) + " bits=" + std::to_string(bits) +
                                         " n=" + std::to_string(n) + " identities=" +
                                         kPatternNames[pi] + " pieces=" + std::to_string(pieces));
        if (pattern == Identities::All) {
          check(Ops::is_inf(got), std::string(Ops::kName) + " all-identity input gives infinity");
        }
      }
    }
  }
}

}  // namespace
}  // namespace korvane_sig::test

int main(int argc, char** argv) {
  using namespace korvane_sig::test;
  std::mt19937_64 rng = seeded_rng(argc, argv, "msm-test", korvane_sig::Pool::get().size());

  std::vector<std::size_t> sizes;
  for (std::size_t n = 1; n <= 40; ++n) sizes.push_back(n);
  for (std::size_t n :
       {63u, 64u, 65u, 100u, 255u, 256u, 257u, 511u, 512u, 513u, 1000u, 1025u, 2048u, 3001u}) {
    sizes.push_back(n);
  }
  test_group<G1Ops>(rng, sizes, korvane_sig::kBlindingScalarBits);
  // G2 costs about three times as much: the same shapes up to a little over two pieces' worth.
  sizes.resize(sizes.size() - 4);
  sizes.push_back(1100);
  test_group<G2Ops>(rng, sizes, korvane_sig::kBlindingScalarBits);
  // Full scalars cost four times as much again: small sizes, each cut as above.
  const std::vector<std::size_t> full = {1, 2, 3, 5, 17, 64, 257};
  test_group<G1Ops>(rng, full, 255);
  test_group<G2Ops>(rng, full, 255);
  return report("msm-test");
}
