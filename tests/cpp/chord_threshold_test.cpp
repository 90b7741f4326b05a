/*
 * Checks the conversion from a radius in degrees to the squared chord between two unit vectors
 * that far apart. The plain function must hit its end values exactly and match the direct formula
 * whatever radii came before; the checked one must give the same values on the closed range 0 to
 * 180 and fail elsewhere.
 */
#include "spherical_trig/chord_threshold.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "spherical_trig/unit_vector.hpp"
#include "test_support.hpp"

namespace {

using capsift::testing::failure_text;
using capsift::testing::kRadiusText;
using namespace capsift::trig;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ChordThreshold, EndpointsAreExact) {
  EXPECT_EQ(chord_threshold(0), 0.0);
  EXPECT_EQ(chord_threshold(180), 4.0);
  EXPECT_TRUE(std::isnan(chord_threshold(kNaN)));
  // 90 deg: chord sqrt(2), squared 2 up to rounding.
  EXPECT_NEAR(chord_threshold(90), 2.0, 1e-15);
}

TEST(ChordThreshold, EachRadiusGetsItsOwnThresholdWhateverCameBefore) {
  // Repeats, alternations of two and rotations of three, both zeros, NaN
  // between equal radii.
  const double radii[] = {0.5, 0.5,  1.0,  0.5, 1.0, 2.0, 0.5,    1.0,    2.0, -0.0,
                          0.0, -0.0, kNaN, 0.5, 180, 180, 1e-300, 1e-300, 0.5};
  for (const double r : radii) {
    // For 180 the sine is 1 and the result 2 * 2 = 4. For 1e-300 the product underflows to 0, and
    // for -0.0 it is +0.0, which only the signbit comparison tells from -0.0.
    const double s = std::sin((r * kDegToRad) * 0.5);
    const double expected = (s + s) * (s + s);
    const double t = chord_threshold(r);
    if (std::isnan(r)) {
      EXPECT_TRUE(std::isnan(t));
    } else {
      EXPECT_EQ(std::signbit(t), std::signbit(expected)) << r;
      EXPECT_EQ(t, expected) << r;
    }
  }
}

TEST(ChordThreshold, CheckedAcceptsClosedRange) {
  const double ok[] = {0.0, -0.0, 1e-300, 0.5, 90, 180};
  for (double r : ok) EXPECT_EQ(checked_chord_threshold(r), chord_threshold(r));
}

TEST(ChordThreshold, CheckedRejectsOutsideAndNaN) {
  // The first and second values lie just past the ends. -1e-300 squares to 0, as radius 0 does, so
  // the radius itself must be judged, not its threshold.
  const double bad[] = {std::nextafter(180.0, kInf), -1e-300, -1, 181, kNaN, kInf, -kInf};
  for (double r : bad) EXPECT_EQ(failure_text([&] { checked_chord_threshold(r); }), kRadiusText) << r;
}

}  // namespace
