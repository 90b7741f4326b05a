/*
 * Compares one position's angular separation with the radius, or sets the mask byte of each tree
 * position that a cap query yields.
 */
#include "spherical_aperture.hpp"

#include "spherical_trig/angular_separation.hpp"

namespace capsift::regions {

using trig::Vec3;

bool SphericalAperture::is_inside(double ra_point, double dec_point) const {
  const double s = trig::angular_separation(center.ra, center.dec, ra_point, dec_point);
  return s <= radius_deg;
}

void SphericalAperture::add_to_union(const trig::PointTree& tree, std::span<std::uint8_t> out,
                                     const SignalCheck& check) const {
  const Test test = member_test();
  const std::size_t limit = union_limit(tree, out);
  PollCounter poll(check);
  tree.for_each_within(test.q, test.t, [&](std::uint32_t i, const Vec3&) {
    poll.tick();
    check_candidate(i, limit);
    // The query's threshold is the whole predicate, so no second test follows; bytes already set
    // stay set.
    out[i] = 1;
  });
}

}  // namespace capsift::regions
