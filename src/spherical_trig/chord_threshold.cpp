#include "chord_threshold.hpp"

#include <cmath>

#include "failure.hpp"
#include "unit_vector.hpp"

namespace capsift::trig {

void fail_radius_out_of_range(SourceLocation where) {
  fail_internal("assertion failed: (0...=180.).contains(&angular_separation_degrees)", where);
}

double chord_threshold(double radius_deg) {
  // The regions of one long list mostly share their radii (a cross-match of
  // 10^5 apertures of 1 arcsecond; annuli alternate their inner and outer
  // radius): the last two answers are kept, per thread, and given again
  // for the same radius (0.0 and -0.0 both give +0.0; NaN never compares
  // equal, so it is always computed).
  struct Kept {
    double radius[2], threshold[2];
  };
  thread_local Kept kept = {{std::nan(""), std::nan("")}, {std::nan(""), std::nan("")}};
  if (radius_deg == kept.radius[0]) return kept.threshold[0];
  if (radius_deg == kept.radius[1]) return kept.threshold[1];
  const double s = std::sin((radius_deg * kDegToRad) * 0.5);
  const double t = (s + s) * (s + s);
  kept = Kept{{radius_deg, kept.radius[0]}, {t, kept.threshold[0]}};
  return t;
}

}  // namespace capsift::trig
