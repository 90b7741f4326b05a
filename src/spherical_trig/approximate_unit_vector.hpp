// A unit vector of bounded error, for filters that must only tell which side
// of a threshold a squared chord lies on.
//
// Contract
//   * approximate_unit_vector(ra, dec) is within kApproximateVectorError =
//     4e-9 of unit_vector(ra, dec) in each component, for |ra| <=
//     kMaxApproximateRaDeg = 10^6 and |dec| <= 90 degrees (the grid's plain
//     positions); anything else gives an unspecified vector.
//   * Judging a squared chord.  Let q be the unit_vector of a centre and q'
//     either q itself or the centre's approximate_unit_vector.  The true
//     distance D of unit_vector(ra, dec) from q and the true distance D' of
//     the approximate vector from q' differ by at most the sum of the two
//     pairs' distances, 2 sqrt(3) * 4e-9 < e = kApproximateChordError =
//     1.4e-8.  Let t be a threshold that the computed squared_distance of
//     unit_vector(ra, dec) from q is compared with, and d the computed
//     squared_distance of the approximate vector from q'; each computed
//     square is within 5.6e-16 of its value, relatively (three roundings of
//     the sums, two of the differences): under 4.5e-15 for squares up to
//     4 + 6e-8 (both vectors are within 7e-9 of unit length).
//     With squared_chord_margin(t) = 2 e sqrt(t) + e^2 + 1e-14:
//       - d > t + margin gives D' > sqrt(t) + e, since (sqrt(t) + e)^2 =
//         t + 2 e sqrt(t) + e^2, so D > sqrt(t) and the exact test rejects;
//       - d <= t - margin gives D' < sqrt(t) - e, since (sqrt(t) - e)^2 >=
//         t - 2 e sqrt(t), so D < sqrt(t) and the exact test accepts (for
//         sqrt(t) < e, t - margin is negative and no d is that small);
//     the 1e-14 covers the roundings of both squares and of t +- margin.
//     kApproximateSquaredChordError = 1e-7 exceeds the margin of every
//     t <= 4 (at most 5.6e-8 + 1e-14), so a caller may judge against it
//     first and take the square root only near the threshold: a cap of
//     0.01 degrees (t = 3e-8) needs the margin itself, 4.9e-12.
//   * Not a replacement for unit_vector: a caller that needs the library's
//     bits decides with this only where the error cannot matter, and calls
//     unit_vector otherwise.
//   * How the bound holds: the angles are unit_vector's own rounded products
//     ra * k and dec * k.  Each is reduced by its nearest multiple n of
//     pi/2 (Cody and Waite: pi/2 in three parts, the first two of 33
//     significant bits, so n times them is exact for |n| < 2^20; 10^6
//     degrees are 11,112 quarter turns), leaving r with |r| <= pi/4 (1 +
//     2^-50) within 1e-15 of the exact remainder.  sin r and cos r are the
//     Taylor polynomials through r^9 and r^10, whose remainders are below
//     0.7854^11 / 11! = 1.8e-9 and 0.7854^12 / 12! = 1.2e-10; evaluating
//     them rounds by under 1e-15.  So each sine and cosine is within 1.9e-9
//     of the exact one, and of the library's (within an ulp of it), and a
//     product of a cosine and a sine or cosine within 3.9e-9 of the
//     library's product.  The test samples the bound on both ranges.
#pragma once

#include <cmath>

#include "spherical_trig/unit_vector.hpp"

namespace capsift::trig {

inline constexpr double kApproximateVectorError = 4e-9;
inline constexpr double kApproximateChordError = 1.4e-8;
inline constexpr double kApproximateSquaredChordError = 1e-7;
inline constexpr double kMaxApproximateRaDeg = 1e6;

// The bits of a double, or of each lane, and back.
[[gnu::always_inline]] inline unsigned long long bits_of(double x) noexcept {
  return __builtin_bit_cast(unsigned long long, x);
}
template <class T>
[[gnu::always_inline]] inline auto bits_of(T x) noexcept {
  typedef unsigned long long Bits __attribute__((vector_size(sizeof(T))));
  return __builtin_bit_cast(Bits, x);
}
template <class T, class Bits>
[[gnu::always_inline]] inline T from_bits(Bits b) noexcept {
  return __builtin_bit_cast(T, b);
}

template <class T>
struct ApproximateSinCos {
  T sin, cos;
};

// sin and cos of x for |x| <= kMaxApproximateRaDeg * kDegToRad, each
// within 1.9e-9.  Branch-free: T is double or a vector type of doubles
// (GCC's vector extensions, which select lane by lane with ?:), and every
// width evaluates the same operations in the same order.
template <class T>
[[gnu::always_inline]] inline ApproximateSinCos<T> approximate_sincos(T x) noexcept {
  constexpr double kTwoOverPi = 0.6366197723675814;
  // Adding and subtracting 1.5 * 2^52 rounds to the nearest integer.
  constexpr double kRound = 0x1.8p52;
  constexpr double kHalfPi1 = 0x1.921fb544p+0, kHalfPi2 = 0x1.0b4611a6p-34, kHalfPi3 = 0x1.3198a2e037073p-69;
  constexpr double s3 = -1.0 / 6, s5 = 1.0 / 120, s7 = -1.0 / 5040, s9 = 1.0 / 362880;
  constexpr double c2 = -1.0 / 2, c4 = 1.0 / 24, c6 = -1.0 / 720, c8 = 1.0 / 40320, c10 = -1.0 / 3628800;
  const T shifted = x * kTwoOverPi + kRound;
  const T n = shifted - kRound;
  const T r = ((x - n * kHalfPi1) - n * kHalfPi2) - n * kHalfPi3;
  const T u = r * r;
  const T s = r + r * u * (s3 + u * (s5 + u * (s7 + u * s9)));
  const T c = 1 + u * (c2 + u * (c4 + u * (c6 + u * (c8 + u * c10))));
  // The quadrant, n mod 4, from the low bits of n + 1.5 * 2^52 (whose last
  // place is 1): 0 (s, c), 1 (c, -s), 2 (-s, -c), 3 (-c, s), chosen and
  // signed with bit operations (baseline x86-64 has no 64-bit lane
  // comparison, and a branch on the quadrant would be mispredicted).
  const auto q = bits_of(shifted), sb = bits_of(s), cb = bits_of(c);
  const auto odd = -(q & 1);  // all ones where n is odd
  const auto sin_sign = (q & 2) << 62, cos_sign = ((q + 1) & 2) << 62;
  return {from_bits<T>(((cb & odd) | (sb & ~odd)) ^ sin_sign), from_bits<T>(((sb & odd) | (cb & ~odd)) ^ cos_sign)};
}

// The margin on a squared chord below 4 for the threshold t (the contract).
inline double squared_chord_margin(double t) noexcept {
  constexpr double e = kApproximateChordError;
  return 2 * e * std::sqrt(t) + e * e + 1e-14;
}

inline Vec3 approximate_unit_vector(double ra_deg, double dec_deg) noexcept {
  const ApproximateSinCos<double> a = approximate_sincos(ra_deg * kDegToRad);
  const ApproximateSinCos<double> d = approximate_sincos(dec_deg * kDegToRad);
  return Vec3{d.cos * a.cos, d.cos * a.sin, d.sin};
}

}  // namespace capsift::trig
