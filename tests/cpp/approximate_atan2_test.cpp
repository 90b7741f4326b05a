#include "spherical_trig/approximate_atan2.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using capsift::trig::approximate_atan2;
using capsift::trig::kApproximateAtan2Error;

// Every direction of the plane at 2^-20 turn steps, at three scales: the
// error stays within the bound, and comes within a factor of two of it (the
// fit's largest error), so a looser bound would show.
TEST(ApproximateAtan2, WithinItsBoundInEveryOctantAtAnyScale) {
  constexpr int kSteps = 1 << 20;
  for (const double scale : {1.0, 1e-150, 1e150}) {
    double worst = 0;
    for (int k = 0; k < kSteps; ++k) {
      const double angle = -M_PI + 2 * M_PI * (k + 0.5) / kSteps;
      const double y = scale * std::sin(angle), x = scale * std::cos(angle);
      worst = std::fmax(worst, std::fabs(approximate_atan2(y, x) - std::atan2(y, x)));
    }
    EXPECT_LE(worst, kApproximateAtan2Error) << scale;
    EXPECT_GT(worst, kApproximateAtan2Error / 2) << scale;
  }
}

TEST(ApproximateAtan2, AxesAndUndefinedInputs) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double y, x, expected;
  };
  const Case cases[] = {
      {0, 1, 0}, {1, 0, M_PI / 2}, {-1, 0, -M_PI / 2}, {1e-300, -1, M_PI}, {-1e-300, -1, -M_PI}, {1, 1, M_PI / 4},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(approximate_atan2(c.y, c.x), c.expected, kApproximateAtan2Error) << c.y << "," << c.x;
  EXPECT_TRUE(std::isnan(approximate_atan2(0.0, 0.0)));
  EXPECT_TRUE(std::isnan(approximate_atan2(nan, 1.0)));
  EXPECT_TRUE(std::isnan(approximate_atan2(1.0, nan)));
  EXPECT_LE(std::fabs(approximate_atan2(1e-300, -1.0)), M_PI);  // never past the cut
}

}  // namespace
