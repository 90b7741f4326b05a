/*
 * Pins the mean direction to known answers, then covers the wrap at ra 0, empty input and lists of
 * unequal length.
 */
#include "spherical_trig/spherical_mean.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "test_support.hpp"

namespace {

using capsift::trig::spherical_mean;

struct MeanCase {
  std::vector<double> ras, decs;
  double ra, dec;
  double tolerance;  // 0: bit-exact
};

// Opposite directions cancel only down to rounding residue, which then decides the answer. For ra
// 0 and 180, x is 1 - 1 = 0 while the sine of 180 degrees leaves a tiny positive y, hence ra 90.
// For the two poles the leftover x is positive, hence ra 0.
const MeanCase kCases[] = {
    {{10}, {20}, 10, 20, 0},      {{-10}, {0}, 350, 0, 0},
    {{370}, {10}, 10, 10, 1e-12}, {{10}, {100}, 190, 80, 1e-12},  // beyond the pole: the other side
    {{0}, {90}, 0, 90, 0},        {{0}, {-90}, 0, -90, 0},
    {{0, 90}, {0, 0}, 45, 0, 0},  {{350, 10}, {0, 0}, 360.0, 0, 0},  // a hair below ra 0 stays 360.0
    {{0, 180}, {0, 0}, 90, 0, 0}, {{0, 0}, {90, -90}, 0, 0, 0},
};

TEST(SphericalMean, KnownMeans) {
  for (const MeanCase& c : kCases) {
    const auto m = spherical_mean(c.ras, c.decs);
    if (c.tolerance == 0) {
      EXPECT_EQ(m.ra, c.ra) << c.ras[0];
      EXPECT_EQ(m.dec, c.dec) << c.ras[0];
    } else {
      EXPECT_NEAR(m.ra, c.ra, c.tolerance) << c.ras[0];
      EXPECT_NEAR(m.dec, c.dec, c.tolerance) << c.ras[0];
    }
  }
}

TEST(SphericalMean, WrapsToThreeSixtyNotZero) {
  const auto m = spherical_mean(std::vector<double>{350, 10}, std::vector<double>{0, 0});
  // A tiny negative angle plus 360 rounds to exactly 360.0, so callers can receive 360 itself.
  EXPECT_EQ(m.ra, 360.0);
  EXPECT_FALSE(std::signbit(m.ra));
}

TEST(SphericalMean, EmptyIsNaNWithoutFailure) {
  const auto m = spherical_mean({}, {});
  // NaN compares unequal to itself, so equality could not check this.
  EXPECT_TRUE(std::isnan(m.ra));
  EXPECT_TRUE(std::isnan(m.dec));
}

TEST(SphericalMean, UnequalLengthsFailBeforeComputing) {
  const std::vector<double> ras{0, 10, 10}, decs{0, 0};
  EXPECT_EQ(capsift::testing::failure_text([&] { spherical_mean(ras, decs); }),
            "assertion `left == right` failed\n  left: 3\n right: 2");
}

}  // namespace
