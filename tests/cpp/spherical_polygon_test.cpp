#include "regions/spherical_polygon.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "regions/spherical_anulus.hpp"
#include "regions/spherical_aperture.hpp"
#include "spherical_trig/angular_separation.hpp"
#include "spherical_trig/chord_threshold.hpp"
#include "test_support.hpp"

namespace {

using namespace capsift::trig;
using capsift::SignalCheck;
using capsift::regions::LaneWidth;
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

// The winding sum transcribed step by step (each edge projects and
// normalises both of its endpoints, then atan2): the reference for the
// filtered test and for the sum that reuses each vertex's direction.
bool reference_winding(const std::vector<Vec3>& V, const Vec3& P) {
  const auto direction = [&](const Vec3& v) {
    const double d = (v.x * P.x + v.y * P.y) + v.z * P.z;
    const Vec3 a{v.x - d * P.x, v.y - d * P.y, v.z - d * P.z};
    const double l = std::sqrt((a.x * a.x + a.y * a.y) + a.z * a.z);
    return Vec3{a.x / l, a.y / l, a.z / l};
  };
  double S = 0;
  for (std::size_t j = 0; j < V.size(); ++j) {
    const Vec3 a = direction(V[j]), b = direction(V[(j + 1) % V.size()]);
    const Vec3 c{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    S += std::atan2((c.x * P.x + c.y * P.y) + c.z * P.z, (a.x * b.x + a.y * b.y) + a.z * b.z);
  }
  return std::fabs(S) > 3.141592653589793;
}

Vec3 normalised(const Vec3& v) {
  const double l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return {v.x / l, v.y / l, v.z / l};
}
Vec3 along(const Vec3& p, const Vec3& d, double t) { return normalised({p.x + t * d.x, p.y + t * d.y, p.z + t * d.z}); }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Positions where the filter must hand over: on and beside every edge (and
// its antipodal image), down to an ulp or so, at and beside every vertex,
// and spread over and around the ring.
std::vector<Vec3> probes(const std::vector<Vec3>& V, const Vec3& centre, std::mt19937_64& rng) {
  std::vector<Vec3> out;
  const double offsets[] = {0, 1e-16, 1e-13, 1e-10, 1e-7, 1e-5, 9.9e-5, 1e-4, 1.01e-4, 1e-3, 2e-3, 0.05};
  for (std::size_t j = 0; j < V.size(); ++j) {
    const Vec3 &A = V[j], &B = V[(j + 1) % V.size()];
    const Vec3 N = cross(A, B);
    const bool has_normal = N.x != 0 || N.y != 0 || N.z != 0;
    for (const double s : {0.5, 0.25, 1e-3}) {
      const Vec3 P = normalised({(1 - s) * A.x + s * B.x, (1 - s) * A.y + s * B.y, (1 - s) * A.z + s * B.z});
      for (const double d : offsets)
        for (const double sign : {1.0, -1.0}) {
          const Vec3 Q = has_normal ? along(P, normalised(N), sign * d) : P;
          out.push_back(Q);
          out.push_back({-Q.x, -Q.y, -Q.z});
        }
    }
    const Vec3 T = normalised(cross(A, {0.3, -0.5, 0.8}));  // a tangent direction at A
    for (const double d : offsets) {
      out.push_back(along(A, T, d));
      out.push_back(along(A, T, -d));
      out.push_back(along({-A.x, -A.y, -A.z}, T, d));
    }
  }
  std::normal_distribution<double> g(0, 1);
  for (int k = 0; k < 2000; ++k) out.push_back(along(centre, {g(rng), g(rng), g(rng)}, 0.2 * std::fabs(g(rng))));
  out.push_back({kNaN, 0, 1});
  return out;
}

// The rings: convex and star-shaped, both windings, a triangle, a ring
// larger than a hemisphere, a bow tie (windings +1, -1 and 0), a ring
// wound twice (+-4 pi), a repeated vertex and the degenerate rings.
std::vector<SphericalPolygon> winding_rings() {
  std::vector<SphericalPolygon> out;
  out.push_back(square());
  out.push_back(SphericalPolygon::make({0, 0, 10, 10}, {0, 10, 10, 0}));
  out.push_back(SphericalPolygon::make({10, 20, 15}, {-5, -5, 3}));
  std::vector<double> sr, sd, br, bd;
  for (int k = 0; k < 12; ++k) {
    const double r = k % 2 ? 0.4 : 1.5, a = k * 30 * kDegToRad;
    sr.push_back(200 + r * std::cos(a) / std::cos(40 * kDegToRad));
    sd.push_back(40 + r * std::sin(a));
  }
  out.push_back(SphericalPolygon::make(sr, sd));
  out.push_back(SphericalPolygon::make({sr.rbegin(), sr.rend()}, {sd.rbegin(), sd.rend()}));
  for (int k = 0; k < 8; ++k) {
    br.push_back(45.0 * k);
    bd.push_back(-20);
  }
  out.push_back(SphericalPolygon::make(br, bd));
  out.push_back(SphericalPolygon::make({0, 10, 0, 10}, {0, 10, 10, 0}));
  out.push_back(SphericalPolygon::make({0, 8, 4, 0, 8, 4}, {0, 0, 6, 0, 0, 6}));
  out.push_back(SphericalPolygon::make({0, 10, 10, 10, 0}, {0, 0, 0, 10, 10}));
  out.push_back(SphericalPolygon::make({5, 6}, {5, 6}));
  out.push_back(SphericalPolygon::make({5}, {5}));
  return out;
}

TEST(SphericalPolygon, FilteredWindingAnswersAsTheSumItselfNearEdgesAndVertices) {
  std::mt19937_64 rng(31);
  std::vector<LaneWidth> widths = {LaneWidth::kTwo};
  if (capsift::regions::wide_lanes_available()) widths.push_back(LaneWidth::kFour);
  std::size_t tested = 0, inside = 0;
  for (const SphericalPolygon& ring : winding_rings()) {
    const auto V = unit_vectors({ring.vertex_ras(), ring.vertex_decs()});
    const Vec3 centre = unit_vector(ring.center().ra, ring.center().dec);
    for (const Vec3& P : probes(V, centre, rng)) {
      const bool expected = reference_winding(V, P);
      ASSERT_EQ(ring.exact_winding_inside(P), expected) << P.x << " " << P.y << " " << P.z;
      for (const LaneWidth width : widths)
        ASSERT_EQ(ring.winding_inside(P, width), expected)
            << "ring of " << V.size() << " at " << P.x << " " << P.y << " " << P.z << ", width " << int(width);
      ++tested;
      inside += expected;
    }
  }
  EXPECT_GT(inside, tested / 10);  // both answers are well represented
  EXPECT_LT(inside, tested - tested / 10);
}
