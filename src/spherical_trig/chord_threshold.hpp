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

// Fails with the range text above, reported at `where`.
[[noreturn, gnu::cold]] void fail_radius_out_of_range(SourceLocation where);

// The check is inline and `where` is read on the failing branch only: a
// location passed by value to a function out of line is built on the stack
// for every call (a store-forwarding stall each, 3% of a union over 10^5
// apertures).
inline double checked_chord_threshold(double angular_separation_degrees,
                                      SourceLocation where = SourceLocation::current()) {
  const double r = angular_separation_degrees;
  if (!(0 <= r && r <= 180)) [[unlikely]]
    fail_radius_out_of_range(where);
  return chord_threshold(r);
}

}  // namespace capsift::trig
