#include "regions/spherical_anulus.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "spherical_trig/angular_separation.hpp"
#include "spherical_trig/chord_threshold.hpp"
#include "test_support.hpp"

namespace {

using namespace capsift::trig;
using capsift::SignalCheck;
using capsift::regions::Mask;
using capsift::regions::SphericalAnulus;
using capsift::testing::failure_text;
using capsift::testing::kRadiusText;
using capsift::testing::Sky;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(SphericalAnulus, IsInsideWithClosedBoundaries) {
  const SkyPoint c{10, 20}, p{30, 40};
  const double s = angular_separation(c.ra, c.dec, p.ra, p.dec);
  const double below = std::nextafter(s, -kInf), above = std::nextafter(s, kInf);
  struct Case {
    double inner, outer;
    bool inside;
  };
  const Case cases[] = {
      {s, s + 1, true}, {above, s + 1, false}, {s - 1, s, true},  {s - 1, below, false},
      {s, s, true},     {2, 1, false},         {kNaN, 90, false}, {0, kNaN, false},
  };
  for (const Case& k : cases)
    EXPECT_EQ((SphericalAnulus{c, k.inner, k.outer}.is_inside(p.ra, p.dec)), k.inside) << k.inner << " " << k.outer;
}

// The chord form with padded radii: within ro and, when ri >= 0, not within ri.
Mask chord_reference(const capsift::testing::Sky& sky, const SphericalAnulus& a) {
  const double ri = a.inner_radius - 0x1p-52, ro = a.outer_radius + 0x1p-51;
  const Vec3 q = unit_vector(a.center.ra, a.center.dec);
  Mask m(sky.size(), 0);
  for (std::uint64_t i : capsift::testing::brute_force_within(sky, q, chord_threshold(ro))) m[i] = 1;
  if (ri >= 0)
    for (std::uint64_t i : capsift::testing::brute_force_within(sky, q, chord_threshold(ri))) m[i] = 0;
  return m;
}

TEST(SphericalAnulus, LinearScanTreeAndChordReferenceAgree) {
  auto sky = capsift::testing::clustered_sky(5000, 10, 3.0, 31);
  sky.add(sky.ras[5], sky.decs[5]);
  const PointTree tree = build_kd_tree(sky.positions());
  const double rings[][2] = {{0, 2}, {0x1p-52, 2}, {1, 3}, {0.5, 0.6}, {-3, 5}, {2, 1}, {10, 180}, {0, 180}};
  for (const auto& r : rings) {
    for (std::size_t c : {5, 1234}) {
      const SphericalAnulus a{{sky.ras[c], sky.decs[c]}, r[0], r[1]};
      const Mask linear = a.are_inside(sky.positions());
      EXPECT_EQ(linear, a.are_inside_tree(tree)) << r[0] << " " << r[1];
      EXPECT_EQ(linear, chord_reference(sky, a)) << r[0] << " " << r[1];
    }
  }
}

TEST(SphericalAnulus, InnerRadiusEdgeCases) {
  auto sky = capsift::testing::uniform_sky(800, 32);
  sky.add(50, 50);  // index 800 sits on the centre
  const PointTree tree = build_kd_tree(sky.positions());
  struct Case {
    double inner;
    bool centre_inside;
  };
  // Inner 0 (or anything below 2^-52, or negative) removes nothing; inner
  // 2^-52 pads down to an inner query of radius 0, which removes the centre.
  const Case cases[] = {{0.0, true}, {-1.0, true}, {std::nextafter(0x1p-52, 0.0), true}, {0x1p-52, false}};
  for (const Case& k : cases) {
    const SphericalAnulus a{{50, 50}, k.inner, 10};
    EXPECT_EQ(a.are_inside_tree(tree)[800], k.centre_inside) << k.inner;
    EXPECT_EQ(a.are_inside(sky.positions())[800], k.centre_inside) << k.inner;
  }
  // Outer 180 is accepted and takes every finite position.
  const Mask all = SphericalAnulus{{50, 50}, 0, 180}.are_inside_tree(tree);
  EXPECT_EQ(std::count(all.begin(), all.end(), 1), static_cast<long>(sky.size()));
  // Inner above outer marks nothing.
  const Mask none = SphericalAnulus{{50, 50}, 2, 1}.are_inside_tree(tree);
  EXPECT_EQ(std::count(none.begin(), none.end(), 1), 0);
}

TEST(SphericalAnulus, BadRadiiFail) {
  const double just_above = std::nextafter(180.0, kInf);
  const double radii[][2] = {{kNaN, 10},      {just_above, 180}, {200, 10},   {1, kNaN},
                             {1, just_above}, {0, -1},           {-5, -1e-15}};
  const auto sky = capsift::testing::uniform_sky(100, 33);
  const PointTree tree = build_kd_tree(sky.positions());
  const std::vector<double> none;
  for (const auto& r : radii) {
    const SphericalAnulus a{{0, 0}, r[0], r[1]};
    Mask out(sky.size(), 0);
    EXPECT_EQ(failure_text([&] { a.are_inside({none, none}); }), kRadiusText) << r[0] << " " << r[1];
    EXPECT_EQ(failure_text([&] { a.are_inside_tree(tree); }), kRadiusText);
    EXPECT_EQ(failure_text([&] { a.add_to_union(tree, out, SignalCheck::none()); }), kRadiusText);
  }
  // Outer exactly -2^-51 pads to a zero query radius: accepted.
  EXPECT_EQ(failure_text([&] { SphericalAnulus{{0, 0}, 0, -0x1p-51}.are_inside({none, none}); }), "<no failure>");
}

TEST(SphericalAnulus, TreeUnionEqualsTheScans) {
  const auto sky = capsift::testing::uniform_sky(3000, 34);
  const PointTree tree = build_kd_tree(sky.positions());
  const SphericalAnulus rings[] = {{{0, 0}, 5, 20}, {{10, 5}, 3, 8}, {{200, -40}, 0, 30}, {{5, 0}, 1, 15}};
  std::vector<std::uint8_t> out(sky.size(), 0);
  Mask expected(sky.size(), 0);
  for (const auto& r : rings) {
    r.add_to_union(tree, out, SignalCheck::none());
    const Mask m = r.are_inside(sky.positions());
    for (std::size_t i = 0; i < m.size(); ++i) expected[i] |= m[i];
  }
  EXPECT_EQ(Mask(out.begin(), out.end()), expected);
}

TEST(SphericalAnulus, FailedCandidateCheckWritesNothingPastTheOutput) {
  const auto sky = capsift::testing::uniform_sky(400, 35);
  const PointTree tree = build_kd_tree(sky.positions());
  std::vector<std::uint8_t> buffer(sky.size(), 0);
  const std::string text = failure_text(
      [&] { SphericalAnulus{{0, 0}, 60, 180}.add_to_union(tree, std::span(buffer).first(10), SignalCheck::none()); });
  EXPECT_EQ(text.rfind("candidate index out of range", 0), 0u) << text;
  EXPECT_EQ(std::count(buffer.begin() + 10, buffer.end(), 1), 0);
}

// The pads make the chord form err towards the ring: compared with the same
// chord test on the unpadded radii, the mask only gains positions, and it
// does gain some next to both circles of small rings (where the pads survive
// rounding).  Compared with is_inside the two forms may disagree either way,
// but only within rounding distance of a circle: ring (90, 20) 3.5..6.5
// keeps out dec 16.499999999999996 on the centre's meridian, which
// is_inside accepts.  Positions straddle each circle on the centre's
// meridian ulp by ulp, where the separation is the declination difference.
TEST(SphericalAnulus, ChordFormErrsTowardsTheRing) {
  struct Ring {
    SkyPoint c;
    double inner, outer;
  };
  const Ring rings[] = {{{0, 0}, 1e-9, 2e-9}, {{10, 5}, 0.3, 0.7},  {{200, -40}, 1, 3.999},
                        {{33, 60}, 2, 7.9},   {{5, 0}, 1e-6, 1e-3}, {{90, 20}, 3.5, 6.5}};
  std::size_t gained_inner = 0, gained_outer = 0;
  for (const Ring& r : rings) {
    Sky sky;
    for (const double radius : {r.inner, r.outer}) {
      for (const double sign : {-1.0, 1.0}) {
        double dec = r.c.dec + sign * radius;
        for (int k = 0; k < 40; ++k) dec = std::nextafter(dec, -1e9);
        for (int k = 0; k < 80; ++k, dec = std::nextafter(dec, 1e9)) sky.add(r.c.ra, dec);
      }
    }
    const SphericalAnulus ring{r.c, r.inner, r.outer};
    const Mask scan = ring.are_inside(sky.positions());
    EXPECT_EQ(scan, ring.are_inside_tree(build_kd_tree(sky.positions())));
    const Vec3 q = unit_vector(r.c.ra, r.c.dec);
    const double t_inner = chord_threshold(r.inner), t_outer = chord_threshold(r.outer);
    for (std::size_t i = 0; i < sky.size(); ++i) {
      const double d = squared_distance(unit_vector(sky.ras[i], sky.decs[i]), q);
      const bool unpadded = d <= t_outer && !(d <= t_inner);
      EXPECT_TRUE(!unpadded || scan[i]) << "the pads lost dec " << sky.decs[i];
      if (scan[i] && !unpadded) (d <= t_inner ? gained_inner : gained_outer) += 1;
      // Away from the circles, is_inside and the mask agree.
      const double s = angular_separation(r.c.ra, r.c.dec, sky.ras[i], sky.decs[i]);
      const double from_circle = std::min(std::fabs(s - r.inner), std::fabs(s - r.outer));
      if (from_circle > 1e-12) {
        EXPECT_EQ(ring.is_inside(sky.ras[i], sky.decs[i]), scan[i] == 1) << sky.decs[i];
      }
    }
  }
  EXPECT_GT(gained_inner, 0u);
  EXPECT_GT(gained_outer, 0u);
}

}  // namespace
