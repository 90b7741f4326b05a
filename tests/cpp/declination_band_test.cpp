// The linear scans skip positions outside a declination band without any
// trigonometry.  The tree form has no such shortcut, so the two must agree on
// positions placed right at the band's edges and on the circles themselves,
// where the band is tightest: on the centre's meridian the separation is the
// declination difference.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "regions/spherical_anulus.hpp"
#include "regions/spherical_aperture.hpp"
#include "regions/spherical_polygon.hpp"
#include "spherical_trig/point_tree.hpp"

namespace capsift::regions {
namespace {

constexpr double kMargin = DeclinationBand::kMarginDeg;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Positions on the centre's meridian (and the opposite one) at declinations
// centre +- offset, stepped a few ulps and a few margins either way.
struct EdgeSky {
  std::vector<double> ras, decs;
  trig::SkyPositions positions() const { return {ras, decs}; }
  EdgeSky(trig::SkyPoint c, const std::vector<double>& offsets) {
    for (double off : offsets) {
      for (double sign : {-1.0, 1.0}) {
        double dec = c.dec + sign * off;
        for (int k = 0; k < 6; ++k) dec = std::nextafter(dec, -1e9);
        for (int k = 0; k < 12; ++k, dec = std::nextafter(dec, 1e9)) {
          for (double ra : {c.ra, c.ra + 1e-9, c.ra + 180.0}) {
            ras.push_back(ra);
            decs.push_back(dec);
          }
        }
      }
    }
    for (double dec : {-90.0, 90.0, 95.0, -120.0, std::nan("")}) {
      ras.push_back(c.ra);
      decs.push_back(dec);
    }
  }
};

std::vector<double> offsets_for(double r) {
  return {r, r + kMargin, r - kMargin, r + 2 * kMargin, r + kMargin / 2, 0.0};
}

TEST(DeclinationBand, LinearScanEqualsTreeAtTheBandEdges) {
  const trig::SkyPoint centres[] = {{10, 0}, {200, 60}, {33, -89.9}, {0, 90}, {0, -90}, {5, 89.5}};
  const double radii[] = {0.0, 1e-9, 0.5, 10.0, 45.0, 88.9, 89.0, 89.0005, 89.5, 120.0};
  for (const auto c : centres) {
    for (const double r : radii) {
      const EdgeSky sky(c, offsets_for(r));
      const trig::PointTree tree = trig::build_kd_tree(sky.positions());
      const SphericalAperture ap{c, r};
      EXPECT_EQ(ap.are_inside(sky.positions()), ap.are_inside_tree(tree))
          << "aperture at (" << c.ra << ", " << c.dec << ") radius " << r;
      const SphericalAnulus ring{c, r / 2, r};
      EXPECT_EQ(ring.are_inside(sky.positions()), ring.are_inside_tree(tree))
          << "annulus at (" << c.ra << ", " << c.dec << ") outer " << r;
    }
  }
}

TEST(DeclinationBand, PolygonScanEqualsTreeAroundItsCap) {
  // A small square and one around the pole; positions on the meridian of the
  // mean direction at the cap's edges.
  const std::vector<std::vector<double>> ras = {{0, 10, 10, 0}, {0, 90, 180, 270}};
  const std::vector<std::vector<double>> decs = {{0, 0, 10, 10}, {80, 80, 80, 80}};
  for (std::size_t k = 0; k < ras.size(); ++k) {
    const SphericalPolygon p = SphericalPolygon::make(ras[k], decs[k]);
    const EdgeSky sky(p.center(), offsets_for(p.cap_radius()));
    const trig::PointTree tree = trig::build_kd_tree(sky.positions());
    EXPECT_EQ(p.are_inside(sky.positions()), p.are_inside_tree(tree));
  }
}

TEST(DeclinationBand, OnlyActiveWhereTheBoundHolds) {
  EXPECT_TRUE(DeclinationBand({0, 0}, 89).active);
  EXPECT_FALSE(DeclinationBand({0, 0}, 89.5).active);
  EXPECT_FALSE(DeclinationBand({0, 0}, -1).active);
  EXPECT_FALSE(DeclinationBand({0, 0}, std::nan("")).active);
  EXPECT_FALSE(DeclinationBand({0, 91}, 1).active);
  const DeclinationBand band({0, 10}, 1);
  EXPECT_FALSE(band.surely_outside(11.0));
  EXPECT_FALSE(band.surely_outside(11.0 + kMargin));
  EXPECT_TRUE(band.surely_outside(11.0 + 2 * kMargin));
  EXPECT_FALSE(band.surely_outside(95.0));  // beyond the pole: not bounded
  EXPECT_FALSE(band.surely_outside(std::nan("")));
}

// The first pass tests groups of eight declinations in vector lanes before
// one by one: at either width it must keep exactly the indices whose
// declination the band does not rule out, with kept values in any lane of a
// group (band edges ulp by ulp, the poles and beyond, NaN, infinities) and
// counts that leave a partial group.
TEST(DeclinationBand, FirstPassKeepsExactlyWhatTheBandDoesNotRuleOut) {
  const DeclinationBand bands[] = {DeclinationBand({0, 10}, 1), DeclinationBand({0, -89.5}, 0.4),
                                   DeclinationBand({0, 89.9}, 0.2), DeclinationBand({0, 0}, 120)};
  for (const DeclinationBand& band : bands) {
    std::vector<double> decs;
    for (int i = 0; i < 3000; ++i) decs.push_back(-90 + 180.0 * ((i * 7919) % 3000) / 3000);  // mostly outside
    for (const double edge : {band.lo, band.hi}) {
      double v = edge;
      for (int k = 0; k < 4; ++k) v = std::nextafter(v, -1e9);
      for (int k = 0; k < 8; ++k, v = std::nextafter(v, 1e9)) decs.insert(decs.begin() + 37 * (k + 3), v);
    }
    for (const double odd : {90.0, -90.0, 90.00000000000001, -95.0, 1e300, std::nan(""), kInf, -kInf})
      decs.insert(decs.begin() + decs.size() / 3, odd);
    for (const std::size_t count : {decs.size(), decs.size() - 3, std::size_t{7}, std::size_t{0}}) {
      std::vector<std::uint32_t> expected;
      for (std::size_t j = 0; j < count; ++j)
        if (!band.surely_outside(decs[j])) expected.push_back(static_cast<std::uint32_t>(j));
      for (const auto width : {LaneWidth::kTwo, LaneWidth::kFour}) {
        if (width == LaneWidth::kFour && !wide_lanes_available()) continue;
        std::vector<std::uint32_t> kept(count);
        kept.resize(keep_in_band(band, decs.data(), count, kept.data(), width));
        EXPECT_EQ(kept, expected) << "band [" << band.lo << ", " << band.hi << "], count " << count << ", lanes "
                                  << (width == LaneWidth::kTwo ? 2 : 4);
      }
    }
  }
}

}  // namespace
}  // namespace capsift::regions
