/*
 * Checks the tree that finds the sky positions within an angular radius, mainly by holding its
 * answers against a brute-force pass over the same data. Positions become unit vectors, a radius
 * becomes a squared chord, and a query reports the input index of each vector no farther than
 * that. Results come unsorted, so lists are sorted before they are compared. One group of tests
 * repeats over differently shaped data; the others cover empty, repeated, non-finite and
 * unequal-length input, the ends of the radius range and the order of the input.
 */
#include "spherical_trig/point_tree.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include "spherical_trig/chord_threshold.hpp"
#include "test_support.hpp"

namespace {

using namespace capsift::trig;
using capsift::testing::brute_force_within;
using capsift::testing::failure_text;
using capsift::testing::kRadiusText;
using capsift::testing::Sky;
using capsift::testing::sorted;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Every query result, unsorted from the tree, compared as a sorted list; a
// repeated index would survive the sort and break the equality.
std::vector<std::uint64_t> tree_within(const PointTree& tree, const Vec3& q, double t) {
  // This takes the squared chord itself, so a test can set it to one exact double, or to NaN,
  // without passing through the radius check in find_idx_within.
  std::vector<std::uint64_t> out;
  tree.for_each_within(q, t, [&](std::uint32_t i, const Vec3&) { out.push_back(i); });
  return sorted(out);
}

struct DataCase {
  const char* name;
  // A function rather than a finished Sky, so the positions are made when a test asks for them,
  // not when the table is initialised.
  Sky (*make)();
};

const DataCase kData[] = {
    {"uniform", [] { return capsift::testing::uniform_sky(6000, 1); }},
    {"clustered", [] { return capsift::testing::clustered_sky(6000, 12, 0.2, 2); }},
    {"duplicates", [] { return capsift::testing::duplicated_sky(6000, 40, 3); }},
    {"equator",  // every z equal: one degenerate axis
     [] {
       Sky s;
       for (int i = 0; i < 3000; ++i) s.add(i * 0.12, 0.0);
       return s;
     }},
    {"one_spot",  // all items identical: every split meets equal keys only
     [] {
       Sky s;
       for (int i = 0; i < 5000; ++i) s.add(12.5, -33.0);
       return s;
     }},
    {"large_uniform", [] { return capsift::testing::uniform_sky(120000, 4); }},
};

class PointTreeVsBruteForce : public ::testing::TestWithParam<DataCase> {};

TEST_P(PointTreeVsBruteForce, RandomCapsMatch) {
  const Sky sky = GetParam().make();
  const PointTree tree = build_kd_tree(sky.positions());
  ASSERT_EQ(tree.size(), sky.size());
  std::mt19937_64 rng(99);
  std::uniform_int_distribution<std::size_t> pick(0, sky.size() - 1);
  const double radii[] = {0.0, 1e-6, 0.05, 0.5, 3.0, 20.0, 90.0, 179.0, 180.0};
  for (double r : radii) {
    // The random centres sit on whole degrees with declinations from -90 to 90, so both poles can
    // come up. Even rounds replace them by a data point, which keeps radius 0 from being tested on
    // empty answers alone.
    for (int k = 0; k < 6; ++k) {
      // Half the centres on data points, half on random positions.
      SkyPoint c{rng() % 360 * 1.0, (rng() % 181) * 1.0 - 90.0};
      if (k % 2 == 0) {
        const std::size_t i = pick(rng);
        c = {sky.ras[i], sky.decs[i]};
      }
      const Vec3 q = unit_vector(c.ra, c.dec);
      const double t = chord_threshold(r);
      // The tree gets the centre and radius in degrees, the brute force the vector and threshold
      // derived from them, so this also checks the conversion inside find_idx_within.
      EXPECT_EQ(sorted(find_idx_within(tree, c, r)), brute_force_within(sky, q, t)) << GetParam().name << " r=" << r;
    }
  }
}

// Thresholds placed exactly on an item's computed distance include it, the
// next double below excludes it; either way the tree agrees with the brute
// force, which checks the pruning and whole-node bounds at the last bit.
TEST_P(PointTreeVsBruteForce, ThresholdsOnItemDistances) {
  const Sky sky = GetParam().make();
  const PointTree tree = build_kd_tree(sky.positions());
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<std::size_t> pick(0, sky.size() - 1);
  for (int k = 0; k < 40; ++k) {
    const std::size_t c = pick(rng), p = pick(rng);
    const Vec3 q = unit_vector(sky.ras[c], sky.decs[c]);
    // The arguments are an item's vector and the query, so t is that item's own rounded distance.
    // Where c and p coincide, as they do throughout one_spot, t is 0 and the next double below is
    // negative: no squared distance reaches it and the second list is empty.
    const double t = squared_distance(unit_vector(sky.ras[p], sky.decs[p]), q);
    const auto at = tree_within(tree, q, t);
    const auto below = tree_within(tree, q, std::nextafter(t, -kInf));
    EXPECT_EQ(at, brute_force_within(sky, q, t));
    EXPECT_EQ(below, brute_force_within(sky, q, std::nextafter(t, -kInf)));
    // The binary searches rely on tree_within returning a sorted list.
    EXPECT_TRUE(std::binary_search(at.begin(), at.end(), p));
    EXPECT_FALSE(std::binary_search(below.begin(), below.end(), p));
  }
}

// The test framework needs these names to be unique and made of letters, digits and underscores,
// so a new entry in kData must keep to that.
INSTANTIATE_TEST_SUITE_P(Data, PointTreeVsBruteForce, ::testing::ValuesIn(kData),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PointTree, VisitorSeesStoredVectorBitForBit) {
  const Sky sky = capsift::testing::uniform_sky(3000, 5);
  const std::vector<Vec3> vectors = unit_vectors(sky.positions());
  const PointTree tree = PointTree::build(vectors);
  std::size_t seen = 0;
  // A squared chord of 4 is the sphere's full diameter, so the query reaches every item. The index
  // refers to the input order, which is what lets it look up the original vector; memcmp also
  // tells -0.0 from 0.0, which == would not.
  tree.for_each_within(unit_vector(0, 0), 4.0, [&](std::uint32_t i, const Vec3& p) {
    EXPECT_EQ(std::memcmp(&p, &vectors[i], sizeof p), 0);
    ++seen;
  });
  EXPECT_EQ(seen, sky.size());
}

TEST(PointTree, EmptyTree) {
  const PointTree empty;
  EXPECT_EQ(empty.size(), 0u);
  EXPECT_TRUE(find_idx_within(empty, {0, 0}, 10).empty());
  EXPECT_TRUE(find_idx_within(build_kd_tree({}), {0, 0}, 180).empty());
  // The radius is checked even when there is nothing to search.
  EXPECT_EQ(failure_text([&] { find_idx_within(empty, {0, 0}, 181); }), kRadiusText);
}

TEST(PointTree, RadiusZeroFindsIdenticalPositions) {
  Sky sky = capsift::testing::uniform_sky(500, 6);
  for (int k = 0; k < 5; ++k) sky.add(sky.ras[17], sky.decs[17]);
  const PointTree tree = build_kd_tree(sky.positions());
  // Item 17 and its five copies, appended after the first 500 as 500 to 504, must each be
  // reported: equal positions are not merged.
  const std::vector<std::uint64_t> expected{17, 500, 501, 502, 503, 504};
  EXPECT_EQ(sorted(find_idx_within(tree, {sky.ras[17], sky.decs[17]}, 0.0)), expected);
  EXPECT_EQ(sorted(find_idx_within(tree, {sky.ras[17], sky.decs[17]}, -0.0)), expected);
}

TEST(PointTree, RadiusOneEightyReachesTheAntipode) {
  Sky sky = capsift::testing::uniform_sky(200, 8);
  sky.add(180, 0);
  // Radius 180 gives a threshold of exactly 4, so a distance to the antipode that rounded even one
  // double higher would drop it from the closed cap.
  EXPECT_EQ(squared_distance(unit_vector(0, 0), unit_vector(180, 0)), 4.0);
  const auto found = sorted(find_idx_within(build_kd_tree(sky.positions()), {0, 0}, 180));
  std::vector<std::uint64_t> all(sky.size());
  std::iota(all.begin(), all.end(), 0);
  EXPECT_EQ(found, all);
}

TEST(PointTree, NonFinitePositionsAreNeverFound) {
  Sky sky = capsift::testing::uniform_sky(300, 9);
  const std::size_t bad[] = {0, 33, 150, 299};
  sky.ras[0] = kNaN;
  sky.decs[33] = kInf;
  sky.ras[150] = -kInf;
  sky.decs[299] = kNaN;
  const PointTree tree = build_kd_tree(sky.positions());
  // Non-finite positions still count towards the size, so the later items keep their input
  // indices; only queries leave them out, giving 300 - 4 = 296.
  EXPECT_EQ(tree.size(), 300u);
  const auto all = sorted(find_idx_within(tree, {10, 10}, 180));
  EXPECT_EQ(all.size(), 296u);
  for (std::size_t b : bad) EXPECT_FALSE(std::binary_search(all.begin(), all.end(), b));
  for (double r : {1.0, 30.0, 120.0})
    EXPECT_EQ(sorted(find_idx_within(tree, {10, 10}, r)),
              brute_force_within(sky, unit_vector(10, 10), chord_threshold(r)));
}

TEST(PointTree, NaNQueryOrThresholdFindsNothing) {
  const Sky sky = capsift::testing::uniform_sky(300, 10);
  const PointTree tree = build_kd_tree(sky.positions());
  // A NaN in either the query vector or the threshold makes the distance comparison false. Such
  // input must yield nothing, rather than let a whole node be accepted.
  EXPECT_TRUE(tree_within(tree, Vec3{kNaN, 0, 0}, 4.0).empty());
  EXPECT_TRUE(tree_within(tree, Vec3{1, 0, 0}, kNaN).empty());
  EXPECT_TRUE(tree_within(tree, unit_vector(kNaN, 0), 4.0).empty());
}

TEST(PointTree, UnequalLengthsUseTheShorter) {
  const std::vector<double> ras{1, 2, 3, 4, 5}, decs{0, 0, 0};
  // Only the first three right ascensions have a declination; the other two must not become items.
  const PointTree tree = build_kd_tree({ras, decs});
  EXPECT_EQ(tree.size(), 3u);
  EXPECT_EQ(sorted(find_idx_within(tree, {0, 0}, 180)), (std::vector<std::uint64_t>{0, 1, 2}));
}

TEST(PointTree, RadiusOutsideClosedRangeFails) {
  const Sky sky = capsift::testing::uniform_sky(100, 11);
  const PointTree tree = build_kd_tree(sky.positions());
  for (double r : {std::nextafter(180.0, kInf), -1e-300, -5.0, kNaN, kInf})
    EXPECT_EQ(failure_text([&] { find_idx_within(tree, {0, 0}, r); }), kRadiusText) << r;
}

TEST(PointTree, SameSetUnderInputPermutation) {
  const Sky sky = capsift::testing::clustered_sky(4000, 6, 1.0, 12);
  std::vector<std::size_t> perm(sky.size());
  std::iota(perm.begin(), perm.end(), 0);
  std::mt19937_64 rng(13);
  std::shuffle(perm.begin(), perm.end(), rng);
  Sky shuffled;
  for (std::size_t i : perm) shuffled.add(sky.ras[i], sky.decs[i]);
  const PointTree a = build_kd_tree(sky.positions());
  const PointTree b = build_kd_tree(shuffled.positions());
  for (std::size_t c : {0, 100, 2000}) {
    const SkyPoint centre{sky.ras[c], sky.decs[c]};
    std::vector<std::uint64_t> mapped;
    // Item j of the shuffled sky is item perm[j] of the original, so this brings b's answers back
    // to the numbering that a uses.
    for (std::uint64_t j : find_idx_within(b, centre, 2.0)) mapped.push_back(perm[j]);
    EXPECT_EQ(sorted(mapped), sorted(find_idx_within(a, centre, 2.0)));
  }
}

}  // namespace
