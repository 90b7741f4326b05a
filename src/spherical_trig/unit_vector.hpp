// Unit vectors on the celestial sphere.
//
// Contract
//   * Angles are in degrees: ra (any value; periodic), dec (nominally
//     [-90, 90]; values beyond the poles are used as given, no wrapping).
//   * unit_vector(ra, dec) = (cos d cos a, cos d sin a, sin d) with
//     a = ra * kDegToRad, d = dec * kDegToRad, each sine/cosine pair from one
//     glibc sincos call.  The result is never renormalised: every component of
//     the library (tree, linear scans, polygon) derives its vectors through
//     this one function, so equal inputs give bit-identical vectors.
//   * A non-finite ra or dec gives a vector with NaN components.
//   * squared_distance(p, q) = (dx*dx + dy*dy) + dz*dz with dx = p.x - q.x,
//     evaluated left to right.  It is the single metric used by the k-d tree
//     and by every linear scan; it is symmetric bit for bit (only the sign of
//     each difference changes).
//   * unit_vectors: one vector per position of a SkyPositions (the shorter
//     column's length), O(n), one allocation; polls `check` every 2^16
//     positions.
#pragma once

#include <cmath>
#include <vector>

#include "signal_check.hpp"
#include "sky_positions.hpp"

namespace capsift::trig {

struct Vec3 {
  double x, y, z;
};

inline constexpr double kDegToRad = 0.017453292519943295;
inline constexpr double kRadToDeg = 57.29577951308232;

inline Vec3 unit_vector(double ra_deg, double dec_deg) {
  const double a = ra_deg * kDegToRad;
  const double d = dec_deg * kDegToRad;
  double sd, cd, sa, ca;
  ::sincos(d, &sd, &cd);
  ::sincos(a, &sa, &ca);
  return Vec3{cd * ca, cd * sa, sd};
}

inline double squared_distance(const Vec3& p, const Vec3& q) {
  const double dx = p.x - q.x;
  const double dy = p.y - q.y;
  const double dz = p.z - q.z;
  return (dx * dx + dy * dy) + dz * dz;
}

std::vector<Vec3> unit_vectors(SkyPositions positions, const SignalCheck& check = SignalCheck::none());

}  // namespace capsift::trig
