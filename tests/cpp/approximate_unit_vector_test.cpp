#include "spherical_trig/approximate_unit_vector.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "regions/approximate_vectors.hpp"
#include "regions/lanes.hpp"
#include "regions/spherical_anulus.hpp"
#include "regions/spherical_aperture.hpp"
#include "regions/spherical_shape.hpp"

namespace {

using capsift::regions::PlainPositionVector;
using capsift::trig::approximate_sincos;
using capsift::trig::approximate_unit_vector;
using capsift::trig::kDegToRad;
using capsift::trig::unit_vector;
using capsift::trig::Vec3;

constexpr double kSinCosError = 1.9e-9;  // the contract's bound on each sine and cosine

double sincos_error(double x) {
  double s, c;
  ::sincos(x, &s, &c);
  const auto a = approximate_sincos(x);
  return std::fmax(std::fabs(a.sin - s), std::fabs(a.cos - c));
}

// The angles unit_vector takes: right ascensions over the whole plain range
// (10^6 degrees are 11,112 quarter turns) and declinations over [-90, 90],
// densely, and either side of every multiple of 45 degrees (where the
// reduction changes quadrant) by up to 4 ulps.  The error stays within the
// bound, and comes within 10% of it (the Taylor remainder at pi/4), so a
// looser bound would show.
TEST(ApproximateSinCos, WithinItsBoundOnEveryQuadrantOfThePlainRange) {
  std::vector<double> degrees;
  constexpr int kSteps = 1 << 20;
  for (int k = 0; k <= kSteps; ++k) degrees.push_back(-360.0 + 720.0 * k / kSteps);
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> anywhere(-1e6, 1e6);
  for (int k = 0; k < kSteps; ++k) degrees.push_back(anywhere(rng));
  for (const double turn : {0.0, 1.0, 2777.0, -2777.0}) {
    for (int eighth = -8; eighth <= 8; ++eighth) {
      double d = 360 * turn + 45.0 * eighth;
      for (int s = 0; s < 4; ++s) d = std::nextafter(d, -INFINITY);
      for (int s = 0; s < 9; ++s, d = std::nextafter(d, INFINITY)) degrees.push_back(d);
    }
  }
  degrees.insert(degrees.end(), {1e6, -1e6, 90, -90, 0.0, -0.0});
  double worst = 0;
  for (const double d : degrees) {
    const double e = sincos_error(d * kDegToRad);
    worst = std::fmax(worst, e);
    ASSERT_LE(e, kSinCosError) << d;
  }
  EXPECT_GT(worst, 0.9 * kSinCosError);
}

// Lanes evaluate the same operations in the same order: two lanes give the
// scalar's bits.
TEST(ApproximateSinCos, LanesGiveTheScalarsBits) {
  using Doubles = capsift::regions::LaneTypes<2>::Doubles;
  std::mt19937_64 rng(12);
  std::uniform_real_distribution<double> anywhere(-17453.3, 17453.3);
  for (int k = 0; k < 100000; ++k) {
    const Doubles x = {anywhere(rng), k * 0.25 * M_PI};
    const auto lanes = approximate_sincos(x);
    for (int l = 0; l < 2; ++l) {
      const auto one = approximate_sincos(x[l]);
      ASSERT_EQ(std::memcmp(&one.sin, &lanes.sin[l], sizeof(double)), 0) << x[l];
      ASSERT_EQ(std::memcmp(&one.cos, &lanes.cos[l], sizeof(double)), 0) << x[l];
    }
  }
}

// The vectors of many positions, by index, at either width (the four-lane
// path where the processor has AVX2): the scalar's bits for every one, the
// counts left over by both widths included.
TEST(ApproximateUnitVectors, EveryWidthGivesTheScalarsBits) {
  std::mt19937_64 rng(14);
  std::uniform_real_distribution<double> ra(-1e6, 1e6), dec(-90, 90);
  std::vector<double> ras(5000), decs(5000);
  for (std::size_t i = 0; i < ras.size(); ++i) {
    ras[i] = i % 3 ? ra(rng) : i * 0.25;
    decs[i] = i % 5 ? dec(rng) : 90.0 - i % 7 * 45.0;
  }
  std::vector<std::uint32_t> index;
  for (std::uint32_t i = 0; i < ras.size(); i += 1 + i % 4) index.push_back(i);
  for (const auto width : {capsift::regions::LaneWidth::kTwo, capsift::regions::LaneWidth::kFour}) {
    if (width == capsift::regions::LaneWidth::kFour && !capsift::regions::wide_lanes_available()) continue;
    for (const std::size_t count : {index.size(), std::size_t{7}, std::size_t{1}}) {
      std::vector<Vec3> out(count);
      capsift::regions::approximate_unit_vectors(ras.data(), decs.data(), index.data(), count, out.data(), width);
      for (std::size_t j = 0; j < count; ++j) {
        const Vec3 one = approximate_unit_vector(ras[index[j]], decs[index[j]]);
        ASSERT_EQ(std::memcmp(&one, &out[j], sizeof one), 0) << "position " << index[j] << ", count " << count;
      }
    }
  }
}

TEST(ApproximateUnitVector, WithinItsBoundOfTheLibrarysVector) {
  std::mt19937_64 rng(13);
  std::uniform_real_distribution<double> ra(-1e6, 1e6), dec(-90, 90), unit(0, 1);
  for (int k = 0; k < 1000000; ++k) {
    const double r = k % 2 ? ra(rng) : 360 * unit(rng);
    const double d = k % 97 == 0 ? (k % 2 ? 90.0 : -90.0) : dec(rng);
    const Vec3 a = approximate_unit_vector(r, d), e = unit_vector(r, d);
    ASSERT_LE(std::fabs(a.x - e.x), capsift::trig::kApproximateVectorError) << r << "," << d;
    ASSERT_LE(std::fabs(a.y - e.y), capsift::trig::kApproximateVectorError) << r << "," << d;
    ASSERT_LE(std::fabs(a.z - e.z), capsift::trig::kApproximateVectorError) << r << "," << d;
  }
}

// The position at angular distance `s` degrees from (ra, dec) along the
// bearing `theta` (radians), by the spherical law of cosines.
std::pair<double, double> destination(double ra, double dec, double s, double theta) {
  const double d1 = dec * kDegToRad, r = s * kDegToRad;
  const double d2 = std::asin(std::sin(d1) * std::cos(r) + std::cos(d1) * std::sin(r) * std::cos(theta));
  const double dra =
      std::atan2(std::sin(theta) * std::sin(r) * std::cos(d1), std::cos(r) - std::sin(d1) * std::sin(d2));
  return {ra + dra / kDegToRad, d2 / kDegToRad};
}

// Positions on and beside the circles of radius `radius` around (ra, dec):
// at distances radius + delta for delta of 0 and +-1e-12 to 1e-4 degrees,
// each also stepped 1 to 3 ulps in declination, and shifted by 2,777 turns
// of right ascension (near the end of the plain range).
std::vector<std::pair<double, double>> straddling(double ra, double dec, double radius) {
  std::vector<std::pair<double, double>> out;
  for (int b = 0; b < 16; ++b) {
    for (const double delta : {0.0, 1e-12, -1e-12, 1e-9, -1e-9, 1e-7, -1e-7, 1e-4, -1e-4}) {
      auto [r, d] = destination(ra, dec, radius + delta, b * M_PI / 8 + 0.1);
      if (!(d >= -90 && d <= 90)) continue;
      for (const double shift : {0.0, 360.0 * 2777}) {
        double dd = d;
        for (int s = 0; s < 3; ++s) dd = std::nextafter(dd, -INFINITY);
        for (int s = 0; s < 7; ++s, dd = std::nextafter(dd, INFINITY))
          if (dd >= -90 && dd <= 90) out.emplace_back(r + shift, dd);
      }
    }
  }
  return out;
}

// Each region's test judged through PlainPositionVector (approximate
// first, exact where that cannot decide) answers as the exact test on the
// exact vector, for positions a rounding away from each circle the test
// compares with, from circles of 10^-6 degrees to 179.99: the test as
// made whole (member_test) and as the grid makes it, from its centre's
// approximate vector (approximate_centre), completed by accepted_by when
// it must.  Planting either margin at 0 (kApproximateSquaredChordError, or
// squared_chord_margin) fails it; the margin's 1e-14 for the roundings is
// needed by the proof only, no probe here comes that near.
template <class Test>
void expect_exact_answers(const Test& checked, double ra, double dec) {
  Test member = checked, approximated = checked;
  member.complete();
  capsift::regions::approximate_centre(approximated);
  ASSERT_TRUE(approximated.approximated && !approximated.ready);
  const bool exact = member(unit_vector(ra, dec));
  const Test& whole = member;
  EXPECT_EQ(PlainPositionVector<Test>(ra, dec).accepted_by(whole), exact) << ra << "," << dec;
  EXPECT_EQ(PlainPositionVector<Test>(ra, dec).accepted_by(approximated), exact) << ra << "," << dec;
}

TEST(PlainPositionVector, AnswersAsTheExactTestBesideEveryCircle) {
  struct Centre {
    double ra, dec;
  };
  const Centre centres[] = {{10, 20}, {350, -89.9}, {0, 90}, {123.4, 0}, {-200, 45}};
  std::size_t compared = 0;
  for (const Centre& c : centres) {
    for (const double radius : {1e-6, 1e-4, 0.01, 0.5, 10.0, 60.0, 90.0, 150.0, 179.99}) {
      const auto aperture = capsift::regions::SphericalAperture{{c.ra, c.dec}, radius}.checked_test();
      const auto ring = capsift::regions::SphericalAnulus{{c.ra, c.dec}, radius / 2, radius}.checked_test();
      const auto ring_inner = capsift::regions::SphericalAnulus{{c.ra, c.dec}, radius, 180}.checked_test();
      for (const double circle : {radius, radius / 2}) {
        for (const auto& [ra, dec] : straddling(c.ra, c.dec, circle)) {
          expect_exact_answers(aperture, ra, dec);
          expect_exact_answers(ring, ra, dec);
          expect_exact_answers(ring_inner, ra, dec);
          ++compared;
        }
      }
    }
  }
  EXPECT_GT(compared, 30000u);
}

}  // namespace
