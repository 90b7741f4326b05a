// Annulus on the sky: positions whose separation from center lies in the
// closed range [inner_radius, outer_radius].
//
// Contract
//   * Degrees throughout.  Both boundaries closed for is_inside.
//   * is_inside(ra, dec): s = angular_separation(center, point) (centre
//     first); inner_radius <= s && s <= outer_radius.  NaN gives false; an
//     inner radius above the outer one makes the annulus empty.  No checks.
//   * Point-set operations use squared-chord thresholds on unit vectors with
//     the radii padded by a hair so the chord form errs towards the ring:
//       ri = inner_radius - 0x1p-52, ro = outer_radius + 0x1p-51
//     (one subtraction / addition each).  Inside = within ro and not within
//     ri.  Checks, in this order, before any position is looked at:
//       ri < 0 (inner below 2^-52, zero or negative): no inner query at all,
//         nothing is removed;
//       otherwise ri goes through checked_chord_threshold (NaN or above 180
//         fails);
//       ro goes through checked_chord_threshold (NaN, above 180, or below 0,
//         i.e. outer below -2^-51, fails).
//     Hence inner == 2^-52 is accepted (inner query radius 0) and outer ==
//     180 is accepted (180 + 2^-51 rounds back to 180).
//   * add_to_union marks the inner candidates in scratch.marks, sets the
//     outer candidates that are not marked, then clears exactly the marks it
//     set (also when a candidate check fails).  Cost O(log n + k_outer +
//     k_inner); are_inside is a linear scan, O(n).
#pragma once

#include <cstdint>
#include <span>

#include "regions/spherical_shape.hpp"
#include "spherical_trig/point_tree.hpp"
#include "spherical_trig/unit_vector.hpp"

namespace capsift::regions {

struct SphericalAnulus {
  trig::SkyPoint center;
  double inner_radius;
  double outer_radius;

  bool is_inside(double ra_point, double dec_point) const;
  // The declination band outside which the linear scan skips positions.
  DeclinationBand scan_band() const { return DeclinationBand(center, outer_radius + 0x1p-51); }
  Mask are_inside(std::span<const double> ras, std::span<const double> decs) const;
  Mask are_inside_tree(const trig::PointTree& tree, std::span<const double> ras, std::span<const double> decs) const;
  void add_to_union(const trig::PointTree& tree, std::span<const double> ras, std::span<const double> decs,
                    std::span<std::uint8_t> out, UnionScratch& scratch) const;
};

static_assert(SphericalShape<SphericalAnulus>);

}  // namespace capsift::regions
