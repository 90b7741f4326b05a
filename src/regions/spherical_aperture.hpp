// Circular aperture on the sky: the closed cap of positions within radius_deg
// of center.
//
// Contract
//   * Degrees throughout.  Boundary closed: separation == radius is inside.
//   * is_inside(ra, dec): angular_separation(center, point) <= radius_deg,
//     centre passed first (the separation is not bit-symmetric).  A NaN
//     anywhere gives false.  No radius check.  O(1).
//   * Many-position forms use the squared-chord predicate
//     squared_distance(unit_vector(point), unit_vector(center)) <=
//     checked_chord_threshold(radius_deg), with no margin.  The radius is
//     checked first: below 0, above 180 or NaN fails with the
//     checked_chord_threshold text even for zero positions.  The scan is
//     O(n); the tree form O(log n + k) on spread data.  See
//     spherical_shape.hpp for the shared rules.
#pragma once

#include <cstdint>
#include <span>

#include "regions/spherical_shape.hpp"
#include "spherical_trig/chord_threshold.hpp"

namespace capsift::regions {

struct SphericalAperture {
  trig::SkyPoint center;
  double radius_deg;

  // The many-position predicate on a unit vector, with its radius checked.
  // checked_test() leaves q to complete() (or first to
  // approximate_centre(), for the grid); the test carries the centre, so
  // that completing it when a position first meets the region reads no
  // memory beyond its own 56 bytes (the grid's candidates are scattered:
  // each record more would be one more cache miss).
  struct Test {
    trig::Vec3 q;
    double t;
    trig::SkyPoint center;
    bool ready;         // q is the centre's unit vector
    bool approximated;  // q is at least its approximate vector (approximate_centre, complete)
    static constexpr std::size_t kWork = 1;
    void complete() noexcept {
      q = trig::unit_vector(center.ra, center.dec);
      ready = approximated = true;
    }
    bool operator()(const trig::Vec3& p) const noexcept { return trig::squared_distance(p, q) <= t; }
    Decision approximately(const trig::Vec3& p) const noexcept {
      return approximately_within(trig::squared_distance(p, q), t);
    }
  };

  bool is_inside(double ra_point, double dec_point) const;
  Test member_test() const { return completed_test(*this); }
  // Inline, so that a long list's tests are written straight into their
  // array: made out of line, each went through a copy on the stack.
  Test checked_test() const {
    return Test{trig::Vec3{}, trig::checked_chord_threshold(radius_deg), center, false, false};
  }
  std::size_t test_work() const noexcept { return Test::kWork; }
  QueryCap query_cap() const { return QueryCap{center, radius_deg, true}; }
  DeclinationBand scan_band() const { return DeclinationBand(center, radius_deg); }
  Mask are_inside(trig::SkyPositions positions) const { return mask_from_scan(*this, positions); }
  Mask are_inside_tree(const trig::PointTree& tree) const { return mask_from_tree(*this, tree); }
  void add_to_union(const trig::PointTree& tree, std::span<std::uint8_t> out, const SignalCheck& check) const;
};

static_assert(SphericalShape<SphericalAperture>);
static_assert(JudgesApproximately<SphericalAperture::Test>);

}  // namespace capsift::regions
