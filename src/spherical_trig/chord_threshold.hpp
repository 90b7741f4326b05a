// Angular radius -> squared chord length, the threshold every point query
// compares squared_distance against.
//
// Contract
//   * radius in degrees.  chord_threshold(r) = (s + s) * (s + s) with
//     s = sin((r * kDegToRad) * 0.5), in that order; 0 -> 0, 180 -> 4.0
//     exactly, NaN -> NaN.  No checks.
//   * checked_chord_threshold(r) accepts the closed interval [0, 180]
//     (-0.0 included) and otherwise (NaN too) fails with
//       "assertion failed: (0...=180.).contains(&angular_separation_degrees)"
//     The failure is reported at `where`, the caller's line by default, so
//     a report names the query whose radius was rejected.
//     This one function serves the point-index query and the polygon's cap
//     test so the two can never drift apart.  O(1).
#pragma once

#include "failure.hpp"

namespace capsift::trig {

double chord_threshold(double radius_deg);

double checked_chord_threshold(double angular_separation_degrees, SourceLocation where = SourceLocation::current());

}  // namespace capsift::trig
