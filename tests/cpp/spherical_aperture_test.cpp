/*
 * Checks the circular region through its per-point test, linear scan, tree query and union into a
 * caller's buffer. The scan ties them together: its mask must equal both the tree's mask and a
 * brute-force chord test, and it supplies the expected values for the union. Tree and scan read
 * the same positions, so index i means the same position in both.
 */
#include "regions/spherical_aperture.hpp"

#include <gtest/gtest.h>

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
using capsift::regions::SphericalAperture;
using capsift::testing::failure_text;
using capsift::testing::kRadiusText;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct PointCase {
  SkyPoint center;
  double radius;
  SkyPoint point;
  bool inside;
};

// The last row crosses ra 0: from 350 to 5 is 10 + 5 = 15 degrees, equal to the radius, so it also
// sits on the closed boundary. A NaN radius or coordinate simply answers false here.
const PointCase kPoints[] = {
    {{10, 10}, 1.0, {10, 10}, true}, {{10, 10}, 1.0, {10, 10.9}, true}, {{10, 10}, 1.0, {10, 11.1}, false},
    {{0, 0}, 180, {180, 0}, true},   {{0, 0}, 0, {0, 0}, true},         {{0, 0}, 10, {kNaN, 0}, false},
    {{0, 0}, kNaN, {0, 0}, false},   {{350, 0}, 15, {5, 0}, true},
};

TEST(SphericalAperture, IsInside) {
  for (const PointCase& c : kPoints)
    EXPECT_EQ((SphericalAperture{c.center, c.radius}.is_inside(c.point.ra, c.point.dec)), c.inside)
        << c.point.ra << "," << c.point.dec;
}

// The radius equal to the separation (centre first) is inside, the next
// double below is not.
TEST(SphericalAperture, ClosedBoundaryAtTheLastBit) {
  const SkyPoint pairs[][2] = {
      {{10, 20}, {30, 40}}, {{0, 0}, {0, 1e-9}}, {{123.4, -56.7}, {300.1, 45.2}}, {{0, 89}, {180, 89}}};
  for (const auto& pq : pairs) {
    // Keep the centre as the first argument: the checks below are bit-exact, and swapped arguments
    // could round to a neighbouring double.
    const double s = angular_separation(pq[0].ra, pq[0].dec, pq[1].ra, pq[1].dec);
    EXPECT_TRUE((SphericalAperture{pq[0], s}.is_inside(pq[1].ra, pq[1].dec)));
    EXPECT_FALSE((SphericalAperture{pq[0], std::nextafter(s, -kInf)}.is_inside(pq[1].ra, pq[1].dec)));
  }
}

TEST(SphericalAperture, LinearScanTreeAndChordPredicateAgree) {
  const auto sky = capsift::testing::clustered_sky(5000, 8, 2.0, 21);
  const PointTree tree = build_kd_tree(sky.positions());
  for (double r : {0.0, 0.3, 2.0, 45.0, 180.0}) {
    // Centres are taken from the sky itself, so even radius 0 has a position at distance zero to
    // find.
    for (std::size_t c : {0, 777, 4999}) {
      const SphericalAperture ap{{sky.ras[c], sky.decs[c]}, r};
      const Mask linear = ap.are_inside(sky.positions());
      EXPECT_EQ(linear, ap.are_inside_tree(tree));
      const Vec3 q = unit_vector(ap.center.ra, ap.center.dec);
      Mask expected(sky.size(), 0);
      for (std::uint64_t i : capsift::testing::brute_force_within(sky, q, chord_threshold(r))) expected[i] = 1;
      EXPECT_EQ(linear, expected);
    }
  }
}

TEST(SphericalAperture, UnionNeverClearsAndStaysInRange) {
  const auto sky = capsift::testing::uniform_sky(2000, 22);
  const PointTree tree = build_kd_tree(sky.positions());
  const SphericalAperture a{{40, 10}, 15}, b{{50, 15}, 12};
  // The two circles overlap, their centres being about 11 degrees apart, so the second union also
  // meets entries already set to 1.
  std::vector<std::uint8_t> out(sky.size() + 7, 0);
  out[sky.size() + 3] = 1;  // beyond the tree: must stay as is
  a.add_to_union(tree, out, SignalCheck::none());
  b.add_to_union(tree, out, SignalCheck::none());
  const Mask ma = a.are_inside(sky.positions()), mb = b.are_inside(sky.positions());
  for (std::size_t i = 0; i < sky.size(); ++i) EXPECT_EQ(out[i], ma[i] | mb[i]);
  EXPECT_EQ(out[sky.size() + 3], 1);
  // The single 1 counted here is the one planted above.
  EXPECT_EQ(std::count(out.begin() + sky.size(), out.end(), 1), 1);
}

TEST(SphericalAperture, TooShortOutputFailsWithoutWritingPastIt) {
  const auto sky = capsift::testing::uniform_sky(500, 23);
  const PointTree tree = build_kd_tree(sky.positions());
  // The buffer is full size but only its first 100 entries are passed, so a stray write would land
  // in owned memory and be counted. Radius 180 makes higher indices candidates.
  std::vector<std::uint8_t> buffer(sky.size(), 0);
  const std::string text = failure_text(
      [&] { SphericalAperture{{0, 0}, 180}.add_to_union(tree, std::span(buffer).first(100), SignalCheck::none()); });
  // Searching backwards from position 0 makes this a prefix test; the rest of the message is free.
  EXPECT_EQ(text.rfind("candidate index out of range", 0), 0u) << text;
  EXPECT_EQ(std::count(buffer.begin() + 100, buffer.end(), 1), 0);
}

TEST(SphericalAperture, BadRadiusFailsEvenWithoutPositions) {
  const auto sky = capsift::testing::uniform_sky(50, 24);
  const PointTree tree = build_kd_tree(sky.positions());
  const std::vector<double> none;
  for (double r : {-1.0, std::nextafter(180.0, kInf), kNaN}) {
    const SphericalAperture ap{{0, 0}, r};
    Mask out(sky.size(), 0);
    EXPECT_EQ(failure_text([&] { ap.are_inside({none, none}); }), kRadiusText);
    EXPECT_EQ(failure_text([&] { ap.are_inside(sky.positions()); }), kRadiusText);
    // An empty tree has no candidates, so the radius must be checked before any search.
    EXPECT_EQ(failure_text([&] { ap.are_inside_tree(PointTree{}); }), kRadiusText);
    EXPECT_EQ(failure_text([&] { ap.add_to_union(tree, out, SignalCheck::none()); }), kRadiusText);
  }
}

}  // namespace
