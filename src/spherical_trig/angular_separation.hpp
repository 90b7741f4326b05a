// Great-circle distance between two sky positions.
//
// Contract
//   * Inputs and result in degrees; the result lies in [0, 180].
//   * Vincenty form, atan2(|cross|, dot), accurate for tiny and for
//     near-antipodal separations alike (1e-9 deg comes back to the last ulp).
//   * Evaluation order is fixed, since callers compare the result against a
//     radius and the boundary answer depends on the last bit:
//       D = ra2*c - ra1*c (each converted on its own), d1 = dec1*c, d2 = dec2*c
//       A = cos d2 * sin D
//       B = cos d1 * sin d2 - (sin d1 * cos d2) * cos D
//       M = sin d1 * sin d2 + cos D * (cos d1 * cos d2)
//       result = atan2(hypot(A, B), M) * kRadToDeg
//   * Not exactly symmetric: swapping the two positions may change the last
//     one or two ulps.  Callers that need a fixed answer pass the region
//     centre first.
//   * Any NaN or infinite argument gives NaN.  O(1).
#pragma once

namespace capsift::trig {

double angular_separation(double ra1, double dec1, double ra2, double dec2);

}  // namespace capsift::trig
