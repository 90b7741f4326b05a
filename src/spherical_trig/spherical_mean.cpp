/*
 * Sums one unit vector per position and turns the normalised sum back into degrees. The loop polls
 * for a stop and may throw Cancelled, which leaves only locals to discard.
 */
#include "spherical_mean.hpp"

#include <cmath>
#include <string>

#include "failure.hpp"

namespace capsift::trig {
namespace {

[[noreturn, gnu::cold]] void fail_unequal_lengths(std::size_t left, std::size_t right,
                                                  SourceLocation where = SourceLocation::current()) {
  fail_internal(
      "assertion `left == right` failed\n  left: " + std::to_string(left) + "\n right: " + std::to_string(right),
      where);
}

}  // namespace

SkyPoint spherical_mean(std::span<const double> ras, std::span<const double> decs, const SignalCheck& check) {
  if (ras.size() != decs.size()) [[unlikely]]
    fail_unequal_lengths(ras.size(), decs.size());
  double X = +0.0, Y = +0.0, Z = +0.0;
  PollCounter poll(check);
  for (std::size_t i = 0; i < ras.size(); ++i) {
    poll.tick();
    const Vec3 u = unit_vector(ras[i], decs[i]);
    X += u.x;
    Y += u.y;
    Z += u.z;
  }
  const double n = std::sqrt((X * X + Y * Y) + Z * Z);
  // With no positions n is 0, and 0 / 0 makes x, y and z NaN, which reaches both angles.
  const double x = X / n, y = Y / n, z = Z / n;
  const double r = std::atan2(y, x) * kRadToDeg;
  const double ra = r < 0 ? 360.0 + r : r;
  // Dividing z by this recomputed length keeps the ratio within [-1, 1], where asin is defined,
  // despite rounding above.
  const double m = std::sqrt((x * x + y * y) + z * z);
  const double dec = std::asin(z / m) * kRadToDeg;
  return SkyPoint{ra, dec};
}

}  // namespace capsift::trig
