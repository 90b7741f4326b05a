#include "spherical_anulus.hpp"

#include "spherical_trig/angular_separation.hpp"
#include "spherical_trig/chord_threshold.hpp"

namespace capsift::regions {
namespace {

using trig::Vec3;

// The ring's predicate on squared chords: within the padded outer radius and
// not within the padded inner one.  Built once per region; the constructor
// runs the radius checks in their stated order.
class RingTest {
 public:
  explicit RingTest(const SphericalAnulus& a) {
    const double ri = a.inner_radius - SphericalAnulus::kInnerPadDeg;
    const double ro = a.outer_radius + SphericalAnulus::kOuterPadDeg;
    if (!(ri < 0)) {
      has_inner_ = true;
      inner_ = trig::checked_chord_threshold(ri);
    }
    outer_ = trig::checked_chord_threshold(ro);
  }
  double outer() const noexcept { return outer_; }
  bool removed(double d) const noexcept { return has_inner_ && d <= inner_; }
  bool member(double d) const noexcept { return d <= outer_ && !removed(d); }

 private:
  bool has_inner_ = false;  // false when the padded inner radius is negative
  double inner_ = 0;
  double outer_ = 0;
};

}  // namespace

bool SphericalAnulus::is_inside(double ra_point, double dec_point) const {
  const double s = trig::angular_separation(center.ra, center.dec, ra_point, dec_point);
  return inner_radius <= s && s <= outer_radius;
}

void SphericalAnulus::add_to_union(trig::SkyPositions positions, std::span<std::uint8_t> out,
                                   const SignalCheck& check) const {
  const RingTest ring(*this);
  const Vec3 q = trig::unit_vector(center.ra, center.dec);
  scan_into(positions, scan_band(), out, check, 1,
            [&](const Vec3& p) { return ring.member(trig::squared_distance(p, q)); });
}

void SphericalAnulus::add_to_union(const trig::PointTree& tree, std::span<std::uint8_t> out,
                                   const SignalCheck& check) const {
  const RingTest ring(*this);
  const Vec3 q = trig::unit_vector(center.ra, center.dec);
  const std::size_t limit = union_limit(tree, out);
  PollCounter poll(check);
  tree.for_each_within(q, ring.outer(), [&](std::uint32_t i, const Vec3& p) {
    poll.tick();
    check_candidate(i, limit);
    if (!ring.removed(trig::squared_distance(p, q))) out[i] = 1;
  });
}

}  // namespace capsift::regions
