#include "spherical_aperture.hpp"

#include <algorithm>

#include "spherical_trig/angular_separation.hpp"
#include "spherical_trig/chord_threshold.hpp"

namespace capsift::regions {

using trig::Vec3;

bool SphericalAperture::is_inside(double ra_point, double dec_point) const {
  const double s = trig::angular_separation(center.ra, center.dec, ra_point, dec_point);
  return s <= radius_deg;
}

Mask SphericalAperture::are_inside(std::span<const double> ras, std::span<const double> decs) const {
  const double t = trig::checked_chord_threshold(radius_deg);
  const Vec3 q = trig::unit_vector(center.ra, center.dec);
  return scan_positions(ras, decs, scan_band(), [&](const Vec3& p) { return trig::squared_distance(p, q) <= t; });
}

Mask SphericalAperture::are_inside_tree(const trig::PointTree& tree, std::span<const double> ras,
                                        std::span<const double> decs) const {
  return mask_from_union(*this, tree, ras, decs);
}

void SphericalAperture::add_to_union(const trig::PointTree& tree, std::span<const double>, std::span<const double>,
                                     std::span<std::uint8_t> out, UnionScratch&) const {
  const double t = trig::checked_chord_threshold(radius_deg);
  const Vec3 q = trig::unit_vector(center.ra, center.dec);
  const std::size_t limit = union_limit(tree, out);
  tree.for_each_within(q, t, [&](std::uint32_t i, const Vec3&) {
    check_candidate(i, limit);
    out[i] = 1;
  });
}

}  // namespace capsift::regions
