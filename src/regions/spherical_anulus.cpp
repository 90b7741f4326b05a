/*
 * Judges one position by its angular separation in degrees, but a tree's positions by squared
 * chords, setting bytes in the caller's mask.
 */
#include "spherical_anulus.hpp"

#include "spherical_trig/angular_separation.hpp"

namespace capsift::regions {

using trig::Vec3;

bool SphericalAnulus::is_inside(double ra_point, double dec_point) const {
  const double s = trig::angular_separation(center.ra, center.dec, ra_point, dec_point);
  return inner_radius <= s && s <= outer_radius;
}

void SphericalAnulus::add_to_union(const trig::PointTree& tree, std::span<std::uint8_t> out,
                                   const SignalCheck& check) const {
  const Test ring = member_test();
  const std::size_t limit = union_limit(tree, out);
  PollCounter poll(check);
  tree.for_each_within(ring.q, ring.outer, [&](std::uint32_t i, const Vec3& p) {
    poll.tick();
    check_candidate(i, limit);
    // With radii 1 and 2, a position at 0.5 degrees is visited, yet its byte is left as it was,
    // not cleared.
    if (!ring.removed(trig::squared_distance(p, ring.q))) out[i] = 1;
  });
}

}  // namespace capsift::regions
