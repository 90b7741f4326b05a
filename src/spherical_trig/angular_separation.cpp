/*
 * Computes the angle between two sky positions from its sine and cosine parts.
 */
#include "angular_separation.hpp"

#include <cmath>

#include "unit_vector.hpp"

namespace capsift::trig {

double angular_separation(double ra1, double dec1, double ra2, double dec2) {
  const double D = ra2 * kDegToRad - ra1 * kDegToRad;
  const double d1 = dec1 * kDegToRad;
  const double d2 = dec2 * kDegToRad;
  double sD, cD, s1, c1, s2, c2;
  ::sincos(D, &sD, &cD);
  ::sincos(d1, &s1, &c1);
  ::sincos(d2, &s2, &c2);
  const double A = c2 * sD;
  const double B = c1 * s2 - (s1 * c2) * cD;
  const double N = std::hypot(A, B);
  const double M = s1 * s2 + cD * (c1 * c2);
  // N is never negative, so neither is the angle: (0, 0) against (90, 0) has N = 1, M near 0,
  // giving 90.
  return std::atan2(N, M) * kRadToDeg;
}

}  // namespace capsift::trig
