// An arctangent of bounded error, for filters that must only tell which side
// of a threshold an angle sum lies on.
//
// Contract
//   * approximate_atan2(y, x) is within kApproximateAtan2Error = 2e-6
//     radians of atan2(y, x) for every finite (y, x) other than (0, 0),
//     whatever their scale (only the ratio of |y| and |x| is used); its
//     result lies in [-pi, pi] up to rounding.  (0, 0) and NaN give NaN;
//     the sign of a zero y is not honoured.
//   * Not a replacement for atan2: a caller that needs the library's bits
//     decides with this only where the error cannot matter, and calls atan2
//     otherwise.
//   * How the bound holds: t = min(|x|, |y|) / max(|x|, |y|) lies in [0, 1]
//     and atan(t) is approximated by t p(t^2), p of degree 5, fitted for the
//     smallest largest error (Lawson's iteration): 1.67e-6 on a grid of
//     2 * 10^6 points of [0, 1], where the error's slope stays below 1e-3, so
//     between grid points it moves by less than 1e-9.  The division, the
//     evaluation and the reflections pi/2 - r and pi - r round each result
//     by a few ulps of pi (below 1e-15).  The test samples the bound on
//     every octant and on scaled inputs.
#pragma once

#include <numbers>

namespace capsift::trig {

inline constexpr double kApproximateAtan2Error = 2e-6;

// Branch-free in the quadrant choices: the quadrant of a winding sum's
// terms follows the geometry and would defeat the branch predictor.  T is
// double or a vector type of doubles (GCC's vector extensions, which
// broadcast the constants and select lane by lane with ?:), so every width
// evaluates the same operations in the same order.
template <class T>
[[gnu::always_inline]] inline T approximate_atan2(T y, T x) noexcept {
  constexpr double c0 = 0.999977222484422, c1 = -0.3326229105565508, c2 = 0.19354091978797636,
                   c3 = -0.11642790723926366, c4 = 0.0526489574715768, c5 = -0.011719784902515004;
  const T ax = x < 0 ? -x : x, ay = y < 0 ? -y : y;
  const auto steep = ay > ax;
  const T t = (steep ? ax : ay) / (steep ? ay : ax);
  const T u = t * t;
  T r = t * (c0 + u * (c1 + u * (c2 + u * (c3 + u * (c4 + u * c5)))));
  r = steep ? std::numbers::pi / 2 - r : r;
  r = x < 0 ? std::numbers::pi - r : r;
  return y < 0 ? -r : r;
}

}  // namespace capsift::trig
