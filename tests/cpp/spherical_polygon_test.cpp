#include "regions/spherical_polygon.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "regions/spherical_anulus.hpp"
#include "regions/spherical_aperture.hpp"
#include "spherical_trig/angular_separation.hpp"
#include "spherical_trig/chord_threshold.hpp"
#include "test_support.hpp"

namespace {

using namespace capsift::trig;
using capsift::SignalCheck;
using capsift::regions::Mask;
using capsift::regions::SphericalPolygon;
using capsift::testing::failure_text;
using capsift::testing::kRadiusText;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

static_assert(capsift::regions::SphericalShape<capsift::regions::SphericalAperture>);
static_assert(capsift::regions::SphericalShape<capsift::regions::SphericalAnulus>);
static_assert(capsift::regions::SphericalShape<SphericalPolygon>);

SphericalPolygon square() { return SphericalPolygon::make({0, 10, 10, 0}, {0, 0, 10, 10}); }

struct PointCase {
  double ra, dec;
  bool inside;
};

TEST(SphericalPolygon, SquareInEitherWindingAndWithRepeatedVertex) {
  const SphericalPolygon rings[] = {
      square(),
      SphericalPolygon::make({0, 0, 10, 10}, {0, 10, 10, 0}),
      SphericalPolygon::make({0, 10, 10, 0, 0}, {0, 0, 10, 10, 0}),
  };
  const PointCase cases[] = {
      {5, 5, true},     {15, 5, false},   {5, -1, false},
      {9.9, 9.9, true}, {185, -5, false},  // antipode of (5, 5): the cap rejects it
      {0, 0, false},                       // on a vertex: the winding sum is NaN
      {kNaN, 5, false},
  };
  for (const auto& ring : rings)
    for (const PointCase& c : cases) EXPECT_EQ(ring.is_inside(c.ra, c.dec), c.inside) << c.ra << "," << c.dec;
}

TEST(SphericalPolygon, WindingAloneAcceptsTheAntipodalImage) {
  const SphericalPolygon sq = square();
  EXPECT_TRUE(sq.winding_inside(unit_vector(185, -5)));
  EXPECT_FALSE(sq.is_inside(unit_vector(185, -5)));
}

TEST(SphericalPolygon, EquatorTriangleAndThePoles) {
  // The three vertices sum to rounding residue, so the centre's ra (about
  // 123.7) comes from that residue and the bounding radius is about 123.7.
  // Both poles lie 90 deg from the centre, inside the cap, and the equator
  // winds around both, so both are inside.
  const auto tri = SphericalPolygon::make({0, 120, 240}, {0, 0, 0});
  EXPECT_GT(tri.bounding_radius(), 90.0);
  for (double dec : {90.0, -90.0}) {
    const Vec3 pole = unit_vector(0, dec);
    EXPECT_TRUE(tri.winding_inside(pole));
    const bool in_cap =
        squared_distance(pole, unit_vector(tri.center().ra, tri.center().dec)) <= chord_threshold(tri.cap_radius());
    EXPECT_TRUE(in_cap);
    EXPECT_EQ(tri.is_inside(0, dec), in_cap);
  }
}

TEST(SphericalPolygon, DegenerateRingsEncloseNothing) {
  const SphericalPolygon rings[] = {SphericalPolygon::make({10}, {10}), SphericalPolygon::make({10, 20}, {10, 10})};
  for (const auto& ring : rings)
    for (const PointCase& c :
         {PointCase{10, 10, false}, PointCase{15, 10, false}, PointCase{15, 11, false}, PointCase{190, -10, false}})
      EXPECT_EQ(ring.is_inside(c.ra, c.dec), c.inside);
}

TEST(SphericalPolygon, ConstructionFailures) {
  EXPECT_EQ(failure_text([] { SphericalPolygon::make({}, {}); }),
            "required value was absent: an empty ring of vertices has no largest separation");
  EXPECT_EQ(failure_text([] { SphericalPolygon::make({0, 10, 10}, {0, 0}); }),
            "assertion `left == right` failed\n  left: 3\n right: 2");
}

TEST(SphericalPolygon, KeepsVerticesAndBoundingRadius) {
  const SphericalPolygon sq = square();
  EXPECT_EQ(sq.vertex_ras(), (std::vector<double>{0, 10, 10, 0}));
  EXPECT_EQ(sq.vertex_decs(), (std::vector<double>{0, 0, 10, 10}));
  const SkyPoint c = sq.center();
  double largest = 0;
  for (std::size_t k = 0; k < 4; ++k)
    largest = std::max(largest, angular_separation(c.ra, c.dec, sq.vertex_ras()[k], sq.vertex_decs()[k]));
  EXPECT_EQ(sq.bounding_radius(), largest + 0.01);
  EXPECT_EQ(sq.cap_radius(), sq.bounding_radius());
}

TEST(SphericalPolygon, NaNVertexMakesEverythingOutsideAndTreeOpsFail) {
  const auto p = SphericalPolygon::make({0, 10, kNaN, 0}, {0, 0, 10, 10});
  EXPECT_TRUE(std::isnan(p.bounding_radius()));
  EXPECT_FALSE(p.is_inside(5, 5));
  const auto sky = capsift::testing::uniform_sky(100, 41);
  const PointTree tree = build_kd_tree(sky.positions());
  Mask out(sky.size(), 0);
  const std::vector<double> none;
  EXPECT_EQ(failure_text([&] { p.are_inside({none, none}); }), kRadiusText);
  EXPECT_EQ(failure_text([&] { p.are_inside_tree(tree); }), kRadiusText);
  EXPECT_EQ(failure_text([&] { p.add_to_union(tree, out, SignalCheck::none()); }), kRadiusText);
}

// Tree, linear scan and per-point answers on random positions plus the
// antipodes of some, for a small square, a ring spanning more than a
// hemisphere around its centre, and one whose bounding radius exceeds 180.
TEST(SphericalPolygon, TreeLinearAndPointwiseAgree) {
  auto sky = capsift::testing::uniform_sky(6000, 42);
  for (std::size_t i = 0; i < 500; ++i) sky.add(sky.ras[i] + 180, -sky.decs[i]);
  sky.add(185, -5);
  const PointTree tree = build_kd_tree(sky.positions());
  const SphericalPolygon polys[] = {
      square(),
      SphericalPolygon::make({0, 90, 180, 270}, {-10, -10, -10, -10}),
      SphericalPolygon::make({0, 60, 120, 180, 240, 300}, {5, -5, 5, -5, 5, -5}),
      // Four vertices around (0.1, 0.1) and one at its antipode: the far
      // vertex only shortens the vector sum, so the mean stays near (0.1,
      // 0.1) and the far vertex is within 0.01 deg of 180 from it.
      SphericalPolygon::make({0, 0.2, 0.2, 0, 180.1}, {0, 0, 0.2, 0.2, -0.1}),
  };
  EXPECT_GT(polys[3].bounding_radius(), 180.0);
  EXPECT_EQ(polys[3].cap_radius(), 180.0);
  for (const auto& poly : polys) {
    Mask pointwise(sky.size(), 0);
    for (std::size_t i = 0; i < sky.size(); ++i) pointwise[i] = poly.is_inside(sky.ras[i], sky.decs[i]);
    EXPECT_EQ(poly.are_inside(sky.positions()), pointwise);
    EXPECT_EQ(poly.are_inside_tree(tree), pointwise);
  }
}

TEST(SphericalPolygon, CandidatesMustIndexTheOutput) {
  const auto sky = capsift::testing::uniform_sky(300, 43);
  const PointTree tree = build_kd_tree(sky.positions());
  std::vector<std::uint8_t> buffer(sky.size(), 0);
  const auto p = SphericalPolygon::make({0, 90, 180, 270}, {-10, -10, -10, -10});
  const std::string text =
      failure_text([&] { p.add_to_union(tree, std::span(buffer).first(20), capsift::SignalCheck::none()); });
  EXPECT_EQ(text.rfind("candidate index out of range", 0), 0u) << text;
  EXPECT_EQ(std::count(buffer.begin() + 20, buffer.end(), 1), 0);
}

}  // namespace
