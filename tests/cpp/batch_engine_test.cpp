// The batch engine: which path it takes, that every path gives the union of
// the regions' own masks bit for bit, that it answers one flag per right
// ascension, and how it fails and stops.
#include "regions/batch_engine.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace capsift::regions {
namespace {

using testing::failure_text;
using testing::kRadiusText;
using testing::Sky;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The reference: OR of each region's own scan mask, padded to `flags`.
template <class R>
Mask reference_union(const std::vector<R>& regions, const Sky& sky, std::size_t flags) {
  Mask out(flags, 0);
  for (const R& r : regions) {
    const Mask m = r.are_inside(sky.positions());
    for (std::size_t i = 0; i < m.size(); ++i) out[i] |= m[i];
  }
  return out;
}

template <class R>
std::vector<const R*> pointers(const std::vector<R>& regions) {
  std::vector<const R*> out;
  for (const R& r : regions) out.push_back(&r);
  return out;
}

template <class R>
Mask run(const std::vector<R>& regions, const Sky& sky, std::optional<BatchPath> path, std::size_t flags) {
  SkyColumns columns(sky.ras, sky.decs);
  return union_mask<R>(pointers(regions), columns, flags, SignalCheck::none(), path);
}

std::vector<SphericalAperture> apertures(std::size_t n, double radius, std::uint64_t seed) {
  const Sky c = testing::uniform_sky(n, seed);
  std::vector<SphericalAperture> out;
  for (std::size_t k = 0; k < n; ++k) out.push_back({{c.ras[k], c.decs[k]}, radius});
  return out;
}

std::vector<SphericalAnulus> annuli(std::size_t n, std::uint64_t seed) {
  const Sky c = testing::uniform_sky(n, seed);
  std::vector<SphericalAnulus> out;
  for (std::size_t k = 0; k < n; ++k) out.push_back({{c.ras[k], c.decs[k]}, 2.0 + k % 3, 6.0 + k % 5});
  return out;
}

std::vector<SphericalPolygon> polygons(std::size_t n, std::uint64_t seed) {
  const Sky c = testing::uniform_sky(n, seed);
  std::vector<SphericalPolygon> out;
  for (std::size_t k = 0; k < n; ++k) {
    const double ra = c.ras[k], dec = std::clamp(c.decs[k], -80.0, 80.0), h = 3.0 + k % 4;
    out.push_back(SphericalPolygon::make({ra - h, ra + h, ra + h, ra - h}, {dec - h, dec - h, dec + h, dec + h}));
  }
  return out;
}

TEST(BatchEngine, PathChoice) {
  const Sky sky = testing::uniform_sky(20000, 1);
  const auto choose = [&](const std::vector<SphericalAperture>& regions) {
    return choose_path<SphericalAperture>(pointers(regions), sky.positions());
  };
  EXPECT_EQ(choose({}), BatchPath::kScan);
  EXPECT_EQ(choose(apertures(1, 60, 2)), BatchPath::kScan);     // one region never pays for an index
  EXPECT_EQ(choose(apertures(2, 0.5, 3)), BatchPath::kScan);    // narrow bands: two scans are cheap
  EXPECT_EQ(choose(apertures(4, 0.5, 3)), BatchPath::kGrid);    // beyond three, one pass through the grid wins
  EXPECT_EQ(choose(apertures(10, 60, 4)), BatchPath::kGrid);    // wide bands: every scan touches most positions
  EXPECT_EQ(choose(apertures(64, 1e-3, 5)), BatchPath::kGrid);  // many band tests outweigh one cell lookup
  // No more positions than regions: by the estimated costs, the tree for a
  // few positions; the grid for more, and where wide caps would give the
  // tree many hits (each case measured several times faster on its path).
  const Sky few = testing::uniform_sky(10, 6), some = testing::uniform_sky(1000, 6);
  EXPECT_EQ(choose_path<SphericalAperture>(pointers(apertures(1000, 0.01, 7)), few.positions()), BatchPath::kTree);
  EXPECT_EQ(choose_path<SphericalAperture>(pointers(apertures(1000, 10, 7)), few.positions()), BatchPath::kTree);
  EXPECT_EQ(choose_path<SphericalAperture>(pointers(apertures(1000, 0.01, 7)), some.positions()), BatchPath::kGrid);
  EXPECT_EQ(choose_path<SphericalAperture>(pointers(apertures(100000, 20, 7)), some.positions()), BatchPath::kGrid);
  // Positions crowded into a 2 degree patch: the tree for small caps (its
  // queries prune at once), the grid for wide ones.
  Sky patch;
  for (std::size_t i = 0; i < 1000; ++i)
    patch.add(100 + 0.002 * static_cast<double>(i), 20 + 0.002 * static_cast<double>(i));
  EXPECT_EQ(choose_path<SphericalAperture>(pointers(apertures(1000, 0.01, 7)), patch.positions()), BatchPath::kTree);
  EXPECT_EQ(choose_path<SphericalAperture>(pointers(apertures(1000, 60, 7)), patch.positions()), BatchPath::kGrid);
  // A catalogue crowded into the regions' band is charged what it costs.
  Sky strip;
  for (std::size_t i = 0; i < 20000; ++i) strip.add(0.018 * static_cast<double>(i), 10.0);
  std::vector<SphericalAperture> on_strip;
  for (int k = 0; k < 2; ++k) on_strip.push_back({{90.0 * k, 10.0}, 0.5});
  EXPECT_EQ(choose_path<SphericalAperture>(pointers(on_strip), strip.positions()), BatchPath::kGrid);
  EXPECT_EQ(choose_path<SphericalAperture>(pointers(on_strip), sky.positions()), BatchPath::kScan);
}

template <class R>
void expect_union_on_every_path(const std::vector<R>& regions, const Sky& sky, const char* what) {
  for (const std::size_t flags : {sky.size(), sky.size() + 7}) {
    const Mask expected = reference_union(regions, sky, flags);
    EXPECT_EQ(run(regions, sky, BatchPath::kScan, flags), expected) << what << " scan, " << flags << " flags";
    EXPECT_EQ(run(regions, sky, BatchPath::kGrid, flags), expected) << what << " grid, " << flags << " flags";
    EXPECT_EQ(run(regions, sky, BatchPath::kTree, flags), expected) << what << " tree, " << flags << " flags";
    EXPECT_EQ(run(regions, sky, std::nullopt, flags), expected) << what << " chosen, " << flags << " flags";
  }
}

TEST(BatchEngine, EveryPathGivesTheUnionOfTheRegionsOwnMasks) {
  Sky sky = testing::uniform_sky(30000, 7);
  for (double dec : {90.0, -90.0, 95.0, kNaN}) sky.add(12.0, dec);
  sky.add(std::numeric_limits<double>::infinity(), 0.0);
  auto aps = apertures(40, 2.0, 8);
  aps.push_back(aps.front());  // a duplicate counts once
  aps.push_back({{0, 0}, 180});
  expect_union_on_every_path(aps, sky, "apertures");
  expect_union_on_every_path(apertures(2, 0.3, 9), sky, "two apertures");
  expect_union_on_every_path(annuli(30, 10), sky, "annuli");
  expect_union_on_every_path(polygons(12, 11), sky, "polygons");
  expect_union_on_every_path(std::vector<SphericalAperture>{}, sky, "no regions");
  // A list of small caps long enough for the grid to register them by
  // declination, not in list order: each cell's entries must still name
  // the right regions.
  Sky few = testing::uniform_sky(4000, 12);
  few.add(12.0, kNaN);
  expect_union_on_every_path(apertures(RegionGrid::kSortFrom + 400, 0.5, 13), few, "a long list of small apertures");
}

// Tens of thousands of small caps: the tests no longer fit the cache, and
// a block that keeps few positions reads their cells, candidate ranges and
// tests in separate sweeps before answering them.  The grid must answer as
// the tree does, for positions at, just inside and just outside the caps.
TEST(BatchEngine, ManySmallCapsAnswerAsTheTreeDoes) {
  const auto aps = apertures(20000, 0.05, 14);
  Sky sky = testing::uniform_sky(30000, 15);
  for (std::size_t k = 0; k < aps.size(); k += 50) {
    const auto& c = aps[k].center;
    sky.add(c.ra, c.dec);
    for (const double d : {0.05 - 1e-9, 0.05 + 1e-9}) {
      sky.add(c.ra, c.dec + d);
      sky.add(c.ra, c.dec - d);
    }
  }
  sky.add(12.0, kNaN);
  const Mask tree = run(aps, sky, BatchPath::kTree, sky.size());
  EXPECT_EQ(run(aps, sky, BatchPath::kGrid, sky.size()), tree);
  EXPECT_GT(std::count(tree.begin(), tree.end(), 1), 1000);
  // With some wide caps among them and enough positions, cells wholly
  // inside a wide cap are covered and answered without a test.
  auto mixed = apertures(19000, 0.05, 16);
  for (const auto& wide : apertures(200, 3.0, 17)) mixed.push_back(wide);
  const Sky many = testing::uniform_sky(600000, 18);
  const Mask by_tree = run(mixed, many, BatchPath::kTree, many.size());
  EXPECT_EQ(run(mixed, many, BatchPath::kGrid, many.size()), by_tree);
}

TEST(BatchEngine, OneFlagPerRightAscension) {
  const Sky sky = testing::uniform_sky(500, 12);
  const std::vector<SphericalAperture> everything{{{0, 0}, 180}};
  // decs shorter than ras: the positions beyond it do not exist and stay 0.
  Sky short_decs = sky;
  short_decs.decs.resize(300);
  // ras shorter than decs: the surplus declinations are never read.
  Sky short_ras = sky;
  short_ras.ras.resize(300);
  for (const auto path : {BatchPath::kScan, BatchPath::kGrid, BatchPath::kTree}) {
    const Mask a = run(everything, short_decs, path, short_decs.ras.size());
    ASSERT_EQ(a.size(), 500u);
    EXPECT_EQ(std::count(a.begin(), a.begin() + 300, 1), 300);
    EXPECT_EQ(std::count(a.begin() + 300, a.end(), 1), 0);
    const Mask b = run(everything, short_ras, path, short_ras.ras.size());
    EXPECT_EQ(b, Mask(300, 1));
  }
}

TEST(BatchEngine, FirstBadRadiusFailsOnEveryPathEvenWithoutPositions) {
  const Sky none;
  const Sky sky = testing::uniform_sky(5000, 13);
  auto aps = apertures(70, 1.0, 14);
  aps[40].radius_deg = -1;
  aps[60].radius_deg = kNaN;
  std::vector<SphericalAnulus> rings = annuli(3, 15);
  rings[1].inner_radius = kNaN;
  std::vector<SphericalPolygon> polys = polygons(3, 16);
  polys.push_back(SphericalPolygon::make({0, 1, kNaN}, {0, 1, 2}));
  for (const Sky* s : {&none, &sky}) {
    for (const auto path :
         {std::optional(BatchPath::kScan), std::optional(BatchPath::kTree), std::optional<BatchPath>()}) {
      EXPECT_EQ(failure_text([&] { run(aps, *s, path, s->size()); }), kRadiusText);
      EXPECT_EQ(failure_text([&] { run(rings, *s, path, s->size()); }), kRadiusText);
      EXPECT_EQ(failure_text([&] { run(polys, *s, path, s->size()); }), kRadiusText);
    }
  }
}

TEST(BatchEngine, TreePathFreesTheColumnsOthersKeepThem) {
  const Sky sky = testing::uniform_sky(1000, 17);
  const auto aps = apertures(3, 1.0, 18);
  for (const auto path : {BatchPath::kScan, BatchPath::kGrid, BatchPath::kTree}) {
    SkyColumns columns(sky.ras, sky.decs);
    const Mask m = union_mask<SphericalAperture>(pointers(aps), columns, sky.size(), SignalCheck::none(), path);
    EXPECT_EQ(m, reference_union(aps, sky, sky.size()));
    EXPECT_EQ(columns.positions().count(), path == BatchPath::kTree ? 0u : sky.size());
  }
}

// A poll that asks to stop on its n-th call, counting calls.
int g_polls = 0;
int g_stop_at = 0;
bool stop_on_nth() noexcept { return ++g_polls >= g_stop_at; }

TEST(BatchEngine, StopsWhenTheSignalCheckSaysSo) {
  const Sky sky = testing::uniform_sky(3 * kPollInterval, 19);
  const SignalCheck check(stop_on_nth);
  const auto run_checked = [&](auto regions, std::optional<BatchPath> path) {
    SkyColumns columns(sky.ras, sky.decs);
    union_mask<typename decltype(regions)::value_type>(pointers(regions), columns, sky.size(), check, path);
  };
  for (const auto path : {BatchPath::kScan, BatchPath::kGrid, BatchPath::kTree}) {
    for (const int stop_at : {1, 2}) {
      g_polls = 0;
      g_stop_at = stop_at;
      EXPECT_THROW(run_checked(apertures(2, 180, 20), path), Cancelled) << "stop at poll " << stop_at;
      g_polls = 0;
      g_stop_at = stop_at;
      EXPECT_THROW(run_checked(polygons(2, 21), path), Cancelled);
    }
    // A check that never stops is polled a bounded number of times: about
    // once per 2^16 items of work (3 here for a scan of 3 * 2^16 positions
    // per region; the tree build charges its items once per level, 13
    // levels for 3 * 2^16 / 32 leaves).
    g_polls = 0;
    g_stop_at = 1 << 30;
    run_checked(apertures(2, 1.0, 22), path);
    EXPECT_GE(g_polls, path == BatchPath::kTree ? 40 : 3);
    EXPECT_LE(g_polls, path == BatchPath::kTree ? 48 : 8);
  }
}

}  // namespace
}  // namespace capsift::regions
