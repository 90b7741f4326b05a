// Annulus on the sky: positions whose separation from center lies in the
// closed range [inner_radius, outer_radius].
//
// Contract
//   * Degrees throughout.  Both boundaries closed for is_inside.
//   * is_inside(ra, dec): s = angular_separation(center, point) (centre
//     first); inner_radius <= s && s <= outer_radius.  NaN gives false; an
//     inner radius above the outer one makes the annulus empty.  No checks.
//   * Many-position forms use squared-chord thresholds on unit vectors with
//     the radii padded by a hair, so that the chord form errs towards the
//     ring compared with the same test on the unpadded radii (positions on
//     either circle's chord stay in the mask).  It is not a bound against
//     is_inside: within rounding distance of a circle the two may disagree
//     either way.
//       ri = inner_radius - kInnerPadDeg, ro = outer_radius + kOuterPadDeg
//     (one subtraction / addition each; the pads are exact powers of two,
//     2^-52 and 2^-51 degrees, which rounding absorbs for inner radii of 4
//     degrees and more and outer radii of 8 degrees and more).  Inside =
//     within ro and not within ri.  Checks, in this order, before any
//     position is looked at:
//       ri < 0 (inner below 2^-52, zero or negative): no inner test at all,
//         nothing is removed;
//       otherwise ri goes through checked_chord_threshold (NaN or above 180
//         fails);
//       ro goes through checked_chord_threshold (NaN, above 180, or below 0,
//         i.e. outer below -2^-51, fails).
//     Hence inner == 2^-52 is accepted (inner query radius 0) and outer ==
//     180 is accepted (180 + 2^-51 rounds back to 180).
//   * The tree form asks for the outer cap once and drops the candidates
//     whose stored vector is within the inner threshold: the same set as the
//     outer query minus an inner query, since the tree's stored vectors and
//     its distance are the scan's.  O(log n + k_outer); the scan is O(n).
#pragma once

#include <cstdint>
#include <span>

#include "regions/spherical_shape.hpp"
#include "spherical_trig/chord_threshold.hpp"

namespace capsift::regions {

struct SphericalAnulus {
  // Subtracted from inner_radius and added to outer_radius before the
  // many-position tests, so that positions on either circle stay in the mask.
  static constexpr double kInnerPadDeg = 0x1p-52;
  static constexpr double kOuterPadDeg = 0x1p-51;

  trig::SkyPoint center;
  double inner_radius;
  double outer_radius;

  // The ring's predicate on squared chords: within the padded outer radius
  // and not within the padded inner one.  Made by checked_test(), which runs
  // the radius checks in their stated order, and complete(), which computes
  // q from the centre the test carries (as the aperture's does).
  struct Test {
    trig::Vec3 q;
    double inner, outer;
    trig::SkyPoint center;
    bool has_inner;     // false when the padded inner radius is negative
    bool ready;         // q is the centre's unit vector
    bool approximated;  // q is at least its approximate vector (approximate_centre, complete)
    static constexpr std::size_t kWork = 1;
    void complete() noexcept {
      q = trig::unit_vector(center.ra, center.dec);
      ready = approximated = true;
    }
    bool removed(double d) const noexcept { return has_inner && d <= inner; }
    bool operator()(const trig::Vec3& p) const noexcept {
      const double d = trig::squared_distance(p, q);
      return d <= outer && !removed(d);
    }
    Decision approximately(const trig::Vec3& p) const noexcept {
      const double d = trig::squared_distance(p, q);
      const Decision within_outer = approximately_within(d, outer);
      const Decision within_inner = has_inner ? approximately_within(d, inner) : Decision::kOutside;
      if (within_outer == Decision::kOutside || within_inner == Decision::kInside) return Decision::kOutside;
      if (within_outer == Decision::kInside && within_inner == Decision::kOutside) return Decision::kInside;
      return Decision::kUndecided;
    }
  };

  bool is_inside(double ra_point, double dec_point) const;
  Test member_test() const { return completed_test(*this); }
  // Inline, as the aperture's.
  Test checked_test() const {
    const double ri = inner_radius - kInnerPadDeg;
    const double ro = outer_radius + kOuterPadDeg;
    Test test{trig::Vec3{}, 0.0, 0.0, center, false, false, false};
    if (!(ri < 0)) {
      test.has_inner = true;
      test.inner = trig::checked_chord_threshold(ri);
    }
    test.outer = trig::checked_chord_threshold(ro);
    return test;
  }
  std::size_t test_work() const noexcept { return Test::kWork; }
  QueryCap query_cap() const { return QueryCap{center, outer_radius + kOuterPadDeg, false}; }
  DeclinationBand scan_band() const { return DeclinationBand(center, outer_radius + kOuterPadDeg); }
  Mask are_inside(trig::SkyPositions positions) const { return mask_from_scan(*this, positions); }
  Mask are_inside_tree(const trig::PointTree& tree) const { return mask_from_tree(*this, tree); }
  void add_to_union(const trig::PointTree& tree, std::span<std::uint8_t> out, const SignalCheck& check) const;
};

static_assert(SphericalShape<SphericalAnulus>);
static_assert(JudgesApproximately<SphericalAnulus::Test>);

}  // namespace capsift::regions
