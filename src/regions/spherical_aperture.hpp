// Circular aperture on the sky: the closed cap of positions within radius_deg
// of center.
//
// Contract
//   * Degrees throughout.  Boundary closed: separation == radius is inside.
//   * is_inside(ra, dec): angular_separation(center, point) <= radius_deg,
//     centre passed first (the separation is not bit-symmetric).  A NaN
//     anywhere gives false.  No radius check.  O(1).
//   * Point-set operations (are_inside, are_inside_tree, add_to_union) use
//     the squared-chord predicate squared_distance(unit_vector(point),
//     unit_vector(center)) <= checked_chord_threshold(radius_deg).  The
//     radius is checked first: below 0, above 180 or NaN fails with the
//     checked_chord_threshold text even for zero positions.
//     are_inside is a linear scan, O(n); the tree forms cost
//     O(log n + k) on spread data.  See spherical_shape.hpp for the shared
//     rules.
#pragma once

#include <cstdint>
#include <span>

#include "regions/spherical_shape.hpp"
#include "spherical_trig/point_tree.hpp"
#include "spherical_trig/unit_vector.hpp"

namespace capsift::regions {

struct SphericalAperture {
  trig::SkyPoint center;
  double radius_deg;

  bool is_inside(double ra_point, double dec_point) const;
  // The declination band outside which the linear scan skips positions.
  DeclinationBand scan_band() const { return DeclinationBand(center, radius_deg); }
  Mask are_inside(std::span<const double> ras, std::span<const double> decs) const;
  Mask are_inside_tree(const trig::PointTree& tree, std::span<const double> ras, std::span<const double> decs) const;
  void add_to_union(const trig::PointTree& tree, std::span<const double> ras, std::span<const double> decs,
                    std::span<std::uint8_t> out, UnionScratch& scratch) const;
};

static_assert(SphericalShape<SphericalAperture>);

}  // namespace capsift::regions
