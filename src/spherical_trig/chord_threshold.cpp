#include "chord_threshold.hpp"

#include <cmath>

#include "failure.hpp"
#include "unit_vector.hpp"

namespace capsift::trig {
namespace {

[[noreturn, gnu::cold]] void fail_radius_out_of_range(SourceLocation where) {
  fail_internal("assertion failed: (0...=180.).contains(&angular_separation_degrees)", where);
}

}  // namespace

double chord_threshold(double radius_deg) {
  const double s = std::sin((radius_deg * kDegToRad) * 0.5);
  return (s + s) * (s + s);
}

double checked_chord_threshold(double angular_separation_degrees, SourceLocation where) {
  const double r = angular_separation_degrees;
  if (!(0 <= r && r <= 180)) [[unlikely]]
    fail_radius_out_of_range(where);
  return chord_threshold(r);
}

}  // namespace capsift::trig
