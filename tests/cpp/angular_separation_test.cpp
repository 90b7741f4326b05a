/*
 * Tests angular_separation, which takes and returns degrees, as strictly as each case allows:
 * equality for round angles, a narrow open range for one place written two ways, ulp bounds for
 * swapped arguments and tiny angles, and NaN for non-finite input.
 */
#include "spherical_trig/angular_separation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "test_support.hpp"

namespace {

using capsift::testing::ulp_distance;
using capsift::trig::angular_separation;

struct ExactCase {
  double ra1, dec1, ra2, dec2, expected;
};

constexpr ExactCase kExact[] = {
    {10, 20, 10, 20, 0.0}, {0, 0, 90, 0, 90.0},    {0, 0, 0, 90, 90.0},
    {0, 0, 180, 0, 180.0}, {0, -90, 0, 90, 180.0}, {-45, -30, -45, -30, 0.0},
};

TEST(AngularSeparation, ExactValues) {
  // EXPECT_EQ has no tolerance, so a result one ulp away from 90 or 180 fails.
  for (const ExactCase& c : kExact)
    EXPECT_EQ(angular_separation(c.ra1, c.dec1, c.ra2, c.dec2), c.expected)
        << c.ra1 << "," << c.dec1 << " vs " << c.ra2 << "," << c.dec2;
}

struct TinyCase {
  double ra1, dec1, ra2, dec2;
};

// Positions that coincide on the sky but whose degree values differ: the
// rounding of pi/2 and of 360 deg in radians leaves ~1e-14 deg, never 0.
constexpr TinyCase kTiny[] = {
    {0, 90, 123, 90},
    {-10, 0, 350, 0},
    {0, 100, 180, 80},
};

TEST(AngularSeparation, SamePlaceDifferentDegreesIsTinyButPositive) {
  for (const TinyCase& c : kTiny) {
    const double s = angular_separation(c.ra1, c.dec1, c.ra2, c.dec2);
    EXPECT_GT(s, 0.0);
    EXPECT_LT(s, 1e-13);
  }
}

TEST(AngularSeparation, SwappedArgumentsAgreeWithinTwoUlp) {
  const double a = angular_separation(10, 20, 30, 40);
  const double b = angular_separation(30, 40, 10, 20);
  // Agreement between a and b would not notice an error common to both, so the value is pinned
  // separately.
  EXPECT_NEAR(a, 26.3266075255632, 1e-12);
  EXPECT_LE(ulp_distance(a, b), 2);
}

TEST(AngularSeparation, TinySeparationKeepsFullPrecision) {
  // 1e-9 degrees is about 1.7e-11 radians, whose cosine rounds to 1, so taking acos of a dot
  // product would give 0 here.
  EXPECT_LE(ulp_distance(angular_separation(0, 0, 0, 1e-9), 1e-9), 1);
}

TEST(AngularSeparation, NonFiniteArgumentGivesNaN) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  const double args[][4] = {{nan, 0, 0, 0}, {0, nan, 0, 0},  {0, 0, nan, 0}, {0, 0, 0, nan},
                            {inf, 0, 0, 0}, {0, -inf, 0, 0}, {0, 0, inf, 0}, {0, 0, 0, inf}};
  for (const auto& a : args) EXPECT_TRUE(std::isnan(angular_separation(a[0], a[1], a[2], a[3])));
}

}  // namespace
