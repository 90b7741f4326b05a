// The region grid skips exact tests for positions whose cell no cap can
// reach, and accepts positions in cells that an aperture surely covers.
// Every case compares the grid's union with the plain union of each region's
// own scan, on positions placed where a shortcut would go wrong first: on the
// circles ulp by ulp, at the caps' extreme right ascensions, on cell edges,
// across ra 0/360, around the poles, and at ra shifted by whole turns.
#include "regions/region_grid.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "regions/batch_engine.hpp"
#include "spherical_trig/angular_separation.hpp"
#include "test_support.hpp"

namespace capsift::regions {
namespace {

using testing::Sky;

constexpr double kInf = std::numeric_limits<double>::infinity();

template <class R>
Mask reference_union(const std::vector<R>& regions, const Sky& sky) {
  Mask out(sky.size(), 0);
  for (const R& r : regions) add_scan_to_union(r, sky.positions(), out, SignalCheck::none());
  return out;
}

template <class R>
Mask grid_union(const std::vector<R>& regions, const Sky& sky) {
  std::vector<const R*> ptrs;
  for (const R& r : regions) ptrs.push_back(&r);
  Mask out(sky.size(), 0);
  EXPECT_TRUE(union_over_grid<R>(ptrs, sky.positions(), out, SignalCheck::none())) << "no grid fitted";
  return out;
}

// Positions that straddle the cap of (c, r): along the centre's meridian
// across both declination edges, and along the parallel of the cap's widest
// right ascension across both tangent meridians, `steps` ulps either side
// of each crossing and a few margins away; plus the same positions shifted
// by whole turns of right ascension.
void add_straddling(Sky& sky, trig::SkyPoint c, double r, int steps) {
  const auto straddle = [&](double ra, double dec, bool along_ra) {
    double v = along_ra ? ra : dec;
    for (int k = 0; k < steps; ++k) v = std::nextafter(v, -kInf);
    for (int k = 0; k < 2 * steps; ++k, v = std::nextafter(v, kInf)) {
      if (along_ra) {
        sky.add(v, dec);
      } else if (v >= -90 && v <= 90) {
        sky.add(ra, v);
      }
    }
    for (const double m : {-2e-6, -1e-6, -5e-7, 5e-7, 1e-6, 2e-6}) {
      if (along_ra) {
        sky.add(ra + m, dec);
      } else if (dec + m >= -90 && dec + m <= 90) {
        sky.add(ra, dec + m);
      }
    }
  };
  straddle(c.ra, c.dec + r, false);
  straddle(c.ra, c.dec - r, false);
  straddle(c.ra + 180, c.dec, false);
  const double sd = std::sin(c.dec * trig::kDegToRad), cr = std::cos(r * trig::kDegToRad);
  if (std::fabs(sd / cr) < 1 && std::fabs(c.dec) + r < 90) {
    const double dec_t = std::asin(sd / cr) * trig::kRadToDeg;
    const double half = std::asin(std::sin(r * trig::kDegToRad) / std::cos(c.dec * trig::kDegToRad)) * trig::kRadToDeg;
    straddle(c.ra + half, dec_t, true);
    straddle(c.ra - half, dec_t, true);
  }
  const std::size_t n = sky.size();
  for (std::size_t i = 0; i < n; i += 7) {
    for (const double turns : {-1.0, 1.0, 3.0, 2777.0, 1e6}) sky.add(sky.ras[i] + 360 * turns, sky.decs[i]);
  }
}

// Positions that are not plain (|ra| past 10^6, the same meridian as the
// centre's) a few ulps either side of the circle of radius r, found by
// their own exact vectors: the grid judges such a position exactly against
// every region, so each region's centre vector must be the exact one there
// (a centre's approximate vector flips some of them).
void add_far_straddling(Sky& sky, trig::SkyPoint c, double r) {
  const double ra = c.ra + 360.0 * 3000;  // 1.08e6 degrees and more
  const auto test = SphericalAperture{c, r}.member_test();
  const auto inside = [&](double dec) { return test(trig::unit_vector(ra, dec)); };
  double in = c.dec, out = c.dec + 2 * r;
  if (out > 90 || !inside(in) || inside(out)) return;
  for (int k = 0; k < 200 && std::nextafter(in, kInf) < out; ++k) {
    const double mid = in + (out - in) / 2;
    (inside(mid) ? in : out) = mid;
  }
  double v = in;
  for (int k = 0; k < 8; ++k) v = std::nextafter(v, -kInf);
  for (int k = 0; k < 16; ++k, v = std::nextafter(v, kInf)) sky.add(ra, v);
}

std::vector<SphericalAperture> caps_of(const std::vector<std::pair<trig::SkyPoint, double>>& list) {
  std::vector<SphericalAperture> out;
  for (const auto& [c, r] : list) out.push_back({c, r});
  return out;
}

struct Case {
  const char* name;
  std::vector<std::pair<trig::SkyPoint, double>> caps;
};

// Cell sides are 180/rows and 360/cols; centres and radii that put cap
// edges on exact multiples of them are included on purpose.
const std::vector<Case> kCases = {
    {"small caps", {{{10, 20}, 0.5}, {{200, -35}, 0.5}, {{77.7, 3.3}, 1e-3}, {{300, 60}, 0.25}}},
    {"edges on cell boundaries", {{{0, 0}, 0.5}, {{90, 45}, 1.5}, {{180, -45}, 0.75}, {{45, 22.5}, 2.5}}},
    {"across ra 0/360", {{{0.1, 10}, 1}, {{359.9, -10}, 1}, {{0, 0}, 3}, {{-0.5, 30}, 2}, {{720.25, -5}, 1}}},
    {"over and near the poles", {{{0, 89.95}, 0.1}, {{123, -89.99}, 0.5}, {{10, 89.5}, 0.45}, {{200, 88.95}, 1}}},
    {"pole centres", {{{0, 90}, 2}, {{77, -90}, 0.01}}},
    {"wide caps", {{{30, 10}, 60}, {{250, -40}, 89.9}, {{100, 0}, 90}, {{5, 5}, 135}, {{0, 0}, 180}}},
    {"duplicates", {{{33, 33}, 3}, {{33, 33}, 3}, {{33, 33}, 3}, {{1, 1}, 0.5}, {{1, 1}, 0.5}}},
    {"odd centres", {{{1e7, 0}, 1}, {{0, 95}, 2}, {{kInf, 0}, 1}, {{-1e17, 10}, 5}, {{5, 5}, 1}}},
    // Angles 45 degrees past a quarter turn, where the approximate vectors
    // err most (approximate_unit_vector.hpp).
    {"odd eighths", {{{45, 45}, 1}, {{-45, 44.9}, 0.5}, {{135, -45}, 10}, {{224.9, 45.1}, 0.01}}},
};

TEST(RegionGrid, ApertureUnionEqualsTheScansOnStraddlingPositions) {
  for (const Case& c : kCases) {
    const auto regions = caps_of(c.caps);
    Sky sky = testing::uniform_sky(20000, 3), far = sky;
    for (const auto& [centre, r] : c.caps)
      if (std::isfinite(centre.ra) && std::fabs(centre.ra) < 1e6 && std::fabs(centre.dec) <= 90) {
        add_straddling(sky, centre, r, 12);
        add_far_straddling(far, centre, r);
      }
    for (double dec : {-90.0, 90.0, -0.0, 0.0, 95.0, std::nan("")}) sky.add(-0.0, dec);
    sky.add(std::nan(""), 0);
    EXPECT_EQ(grid_union(regions, sky), reference_union(regions, sky)) << c.name;
    // Without the plain straddles, so that no plain position near a circle
    // completes its test first.
    EXPECT_EQ(grid_union(regions, far), reference_union(regions, far)) << c.name << ", not plain";
  }
}

TEST(RegionGrid, AnnulusAndPolygonUnionsEqualTheScans) {
  for (const Case& c : kCases) {
    std::vector<SphericalAnulus> rings;
    std::vector<SphericalPolygon> polys;
    Sky sky = testing::uniform_sky(4000, 4);
    for (const auto& [centre, r] : c.caps) {
      rings.push_back({centre, r / 3, r});
      if (std::isfinite(centre.ra) && std::fabs(centre.ra) < 1e6 && std::fabs(centre.dec) <= 90) {
        add_straddling(sky, centre, r, 8);
        const double h = std::min(r, 40.0);
        polys.push_back(
            SphericalPolygon::make({centre.ra - h, centre.ra + h, centre.ra + h, centre.ra - h},
                                   {centre.dec - h / 2, centre.dec - h / 2, centre.dec + h / 2, centre.dec + h / 2}));
        add_straddling(sky, polys.back().center(), polys.back().cap_radius(), 4);
      }
    }
    EXPECT_EQ(grid_union(rings, sky), reference_union(rings, sky)) << c.name;
    EXPECT_EQ(grid_union(polys, sky), reference_union(polys, sky)) << c.name;
  }
}

// Caps whose declination edges and widest right ascensions fall exactly on
// cell boundaries of a 1-degree grid, probed ulp by ulp across them: every
// position that the exact test accepts must land in a cell listing its cap
// (or covered by it).  Here the margin does the work: the exact test accepts
// some positions a hair beyond the computed edge, in the next cell.
TEST(RegionGrid, EveryAcceptedPositionLandsInACellListingItsCap) {
  // An edge j ulps below the integer b: a row (or column) starts at b, so a
  // cap registered without margin would stop in the cell below.
  const auto below = [](double b, int j) {
    for (int i = 0; i < j; ++i) b = std::nextafter(b, -kInf);
    return b;
  };
  std::vector<SphericalAperture> aps;
  for (int k = 0; k < 600; ++k) {
    const double r = 0.05 + 0.37 * (k % 60) / 7.0;
    const double edge = -70.0 + 2 * (k % 60);
    aps.push_back({{10.0 + 0.1 * k, below(edge, 1 + k % 6) - r}, r});  // top edge just under a row boundary
    aps.push_back({{200.0 - 0.1 * k, edge + r}, r});                   // bottom edge on a row boundary
    const double dec = 5.0 * (k % 9) - 20;
    const double half = std::asin(std::sin(r * trig::kDegToRad) / std::cos(dec * trig::kDegToRad)) * trig::kRadToDeg;
    aps.push_back({{below(100.0 + k % 60, 1 + k % 6) - half, dec}, r});  // widest ra just under a column boundary
    aps.push_back({{300.0 - k % 60 + half, dec}, r});                    // and on one, on the other side
  }
  std::vector<QueryCap> caps;
  for (const auto& a : aps) caps.push_back(a.query_cap());
  std::size_t accepted_beyond = 0;
  for (const double side : {1.0, 0.5}) {
    const auto grid = RegionGrid::build(caps, side, {1u << 22, 1u << 24});
    ASSERT_TRUE(grid);
    ASSERT_TRUE(grid->has_fine_filter());
    for (std::size_t k = 0; k < aps.size(); ++k) {
      Sky sky;
      add_straddling(sky, aps[k].center, aps[k].radius_deg, 24);
      const auto test = aps[k].member_test();
      for (std::size_t i = 0; i < sky.size(); ++i) {
        if (!test(trig::unit_vector(sky.ras[i], sky.decs[i]))) continue;
        accepted_beyond +=
            trig::angular_separation(aps[k].center.ra, aps[k].center.dec, sky.ras[i], sky.decs[i]) > aps[k].radius_deg;
        std::size_t cell;
        if (!grid->locate(sky.ras[i], sky.decs[i], cell) || grid->covered(cell)) continue;
        EXPECT_TRUE(grid->occupied(cell));
        EXPECT_TRUE(grid->fine_occupied(sky.ras[i], sky.decs[i]))
            << "fine cell of cap " << k << " unmarked for (" << sky.ras[i] << ", " << sky.decs[i] << ")";
        const auto listed = grid->candidates(cell);
        EXPECT_TRUE(std::find(listed.begin(), listed.end(), k) != listed.end())
            << "cap " << k << " missing for (" << sky.ras[i] << ", " << sky.decs[i] << ") at side " << side;
      }
    }
  }
  EXPECT_GT(accepted_beyond, 0u);  // the probe reaches positions that need the margin
}

// A covered cell answers true without any test, so every position in it,
// corners and edges included, must be accepted by some aperture.  Probes
// sit on the corners and edge midpoints of every covered cell and a hair
// inside them.
TEST(RegionGrid, CoveredCellsHoldOnlyAcceptedPositions) {
  std::vector<SphericalAperture> aps = {
      {{10, 20}, 10}, {{200, -50}, 30}, {{100, 70}, 60}, {{300, 0}, 120}, {{0, 0}, 3}};
  std::vector<QueryCap> caps;
  for (const auto& a : aps) caps.push_back(a.query_cap());
  std::size_t covered = 0;
  for (const double side : {1.0, 2.5, 7.0}) {
    const auto grid = RegionGrid::build(caps, side, {1u << 22, 1u << 24});
    ASSERT_TRUE(grid);
    const double h = 180.0 / static_cast<double>(grid->rows()), w = 360.0 / static_cast<double>(grid->cols());
    for (std::size_t r = 0; r < grid->rows(); ++r) {
      for (std::size_t c = 0; c < grid->cols(); ++c) {
        if (!grid->covered(r * grid->cols() + c)) continue;
        ++covered;
        for (const double fr : {0.0, 0.5, 1.0}) {
          for (const double fc : {0.0, 0.5, 1.0}) {
            for (const double inset : {0.0, 1e-9}) {
              const double dec = -90 + (static_cast<double>(r) + fr) * h + (fr == 0 ? inset : -inset);
              const double ra = (static_cast<double>(c) + fc) * w + (fc == 0 ? inset : -inset);
              std::size_t cell;
              if (!grid->locate(ra, dec, cell) || !grid->covered(cell)) continue;
              const trig::Vec3 p = trig::unit_vector(ra, dec);
              bool accepted = false;
              for (const auto& a : aps) accepted = accepted || a.member_test()(p);
              EXPECT_TRUE(accepted) << "covered cell " << r << "," << c << " holds (" << ra << ", " << dec << ")";
            }
          }
        }
      }
    }
  }
  EXPECT_GT(covered, 100u);
}

// Dense caps on a dense sky: many cells listed, many covered.
TEST(RegionGrid, ManyRegionsOfEverySize) {
  const Sky sky = testing::uniform_sky(40000, 5);
  for (const double r : {0.01, 0.5, 10.0, 60.0}) {
    const Sky centres = testing::uniform_sky(r < 1 ? 1500 : 40, 6);
    std::vector<SphericalAperture> aps;
    for (std::size_t k = 0; k < centres.size(); ++k) aps.push_back({{centres.ras[k], centres.decs[k]}, r});
    EXPECT_EQ(grid_union(aps, sky), reference_union(aps, sky)) << r;
  }
}

// A single region's scan skips positions outside its declination band and
// its right-ascension window before any trigonometry: on the positions that
// straddle each cap, ulp by ulp at its tangent meridians and shifted by
// whole turns, the scan must flag exactly what the exact test accepts.
// Tiny caps matter most: the squared chord is rounded to about 2e-16, so a
// cap of 1e-5 degrees accepts positions up to about 4e-8 degrees beyond its
// true circle, which the window's margin must cover; positions are placed
// that far beyond the computed tangent meridians.
TEST(RegionGrid, ScanWindowSkipsNoAcceptedPosition) {
  std::vector<SphericalAperture> aps;
  for (const Case& c : kCases)
    for (const SphericalAperture& ap : caps_of(c.caps)) aps.push_back(ap);
  for (const double r : {1e-5, 1e-6, 3e-7})
    for (const double dec : {0.0, 41.0, -67.5}) aps.push_back({{359.99999, dec}, r});
  // Small caps whose tangent meridians are bounded without trigonometry,
  // centred just below the end of a secant bin (where the bin's secant is
  // no wider than the centre's): u = rho / cos dec_c near 1/16 and 1/32.
  for (const double dec : {29.99999999, -59.99999999, 0.09999999})
    for (const double u : {0.0624, 0.031})
      aps.push_back({{120, dec}, u * std::cos(dec * trig::kDegToRad) * trig::kRadToDeg - RegionGrid::kMarginDeg});
  std::size_t accepted = 0, accepted_beyond = 0;
  for (const SphericalAperture& ap : aps) {
    {
      Sky sky;
      add_straddling(sky, ap.center, ap.radius_deg, 64);
      const double c = ap.center.dec * trig::kDegToRad, r = ap.radius_deg * trig::kDegToRad;
      if (std::fabs(ap.center.dec) + ap.radius_deg < 89) {
        const double dec_t = std::asin(std::sin(c) / std::cos(r)) * trig::kRadToDeg;
        const double half = std::asin(std::sin(r) / std::cos(c)) * trig::kRadToDeg;
        for (double m = 1e-12; m < 1e-6; m *= 1.25)
          for (const double side : {-1.0, 1.0}) sky.add(ap.center.ra + side * (half + m), dec_t);
      }
      const auto test = ap.member_test();
      Mask expected(sky.size(), 0);
      for (std::size_t i = 0; i < sky.size(); ++i) {
        expected[i] = test(trig::unit_vector(sky.ras[i], sky.decs[i]));
        accepted += expected[i];
        accepted_beyond += expected[i] && trig::angular_separation(ap.center.ra, ap.center.dec, sky.ras[i],
                                                                   sky.decs[i]) > ap.radius_deg * (1 + 1e-9);
      }
      EXPECT_EQ(mask_from_scan(ap, sky.positions()), expected)
          << "(" << ap.center.ra << ", " << ap.center.dec << ") radius " << ap.radius_deg;
    }
  }
  EXPECT_GT(accepted, 0u);
  EXPECT_GT(accepted_beyond, 0u);  // the probe reaches positions that need the margin
}

// Few positions in a narrow strip and a small patch: the caps that cannot
// reach their declinations are left out of the grid, and the answers stay
// those of the scans, for caps whose edges graze the strip too.
TEST(RegionGrid, CapsOutsideThePositionsDeclinationsAreLeftOut) {
  std::mt19937_64 rng(8);
  std::uniform_real_distribution<double> u(0, 1);
  Sky strip, patch;
  for (int i = 0; i < 3000; ++i) {
    strip.add(360 * u(rng), 10 + 0.5 * u(rng));
    patch.add(150 + 2 * u(rng), 1 + 2 * u(rng));
  }
  strip.add(5, 95);  // not plain: tested against every region
  for (const double r : {0.5, 10.0}) {
    std::vector<SphericalAperture> aps;
    const Sky c = testing::uniform_sky(2000, 9);
    for (std::size_t k = 0; k < c.size(); ++k) aps.push_back({{c.ras[k], c.decs[k]}, r});
    // Caps grazing the strip from above: each reaches its highest positions
    // by a few 1e-8 degrees.
    for (std::size_t i = 0; i < strip.size(); ++i) {
      if (strip.decs[i] > 10.4995 && strip.decs[i] <= 90) aps.push_back({{strip.ras[i], strip.decs[i] + r - 3e-8}, r});
    }
    EXPECT_EQ(grid_union(aps, strip), reference_union(aps, strip)) << r;
    EXPECT_EQ(grid_union(aps, patch), reference_union(aps, patch)) << r;
  }
}

// The first pass places pairs of positions with vector instructions and
// sends odd pairs to the plain code: its kept indices must be exactly those
// that locate() and the occupancy bits keep, one position at a time, for
// positions on cell edges, at ra 360 less an ulp (whose product may round
// up to the column count), on the poles, and for NaN, infinities, -0.0,
// negative and huge right ascensions in either lane, at every block length
// parity; with and without the fine filter.
TEST(RegionGrid, FirstPassKeepsWhatEachPositionsCellKeeps) {
  Sky sky = testing::uniform_sky(3000, 12);
  const double odd[] = {0.0,  -0.0,  359.99999999999994, 360.0, -1e-300, -5.0, 720.5, 1e6, -1e6, 1e6 + 1,
                        kInf, -kInf, std::nan(""),       90.0,  180.0,   0.5};
  for (const double ra : odd)
    for (const double dec : {-90.0, 90.0, -0.0, 89.99999999999999, 90.00000000000001, 10.0, -kInf, std::nan("")})
      sky.add(ra, dec);
  for (int k = 0; k < 360; ++k) sky.add(k, -90 + k / 2.0);  // cell edges at binary multiples
  const Sky centres = testing::uniform_sky(400, 13);
  std::vector<QueryCap> caps;
  for (std::size_t k = 0; k < centres.size(); ++k) caps.push_back({{centres.ras[k], centres.decs[k]}, 2.0, true});
  caps.push_back({{0, 90}, 3.0, true});
  // Every part built, or no fine filter worth its marks; at a side of 18.95
  // degrees the 19 columns (76 fine ones) have an inverse width that rounds
  // 360 less an ulp up to the column count.
  for (const auto& [side, positions] : {std::pair{1.0, kInf}, {1.0, 1.0}, {18.95, kInf}, {18.95, 1.0}}) {
    RegionGrid::Limits limits{1u << 20, 1u << 22};
    limits.positions = positions;
    const auto grid = RegionGrid::build(caps, side, limits);
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->has_fine_filter(), positions == kInf);
    for (const std::size_t offset : {0, 1}) {
      const std::size_t count = sky.size() - offset;
      std::vector<std::uint32_t> expected;
      for (std::size_t j = 0; j < count; ++j) {
        const double ra = sky.ras[offset + j], dec = sky.decs[offset + j];
        std::size_t cell = 0;
        const bool keep = !grid->locate(ra, dec, cell) ||
                          (grid->has_fine_filter() ? grid->fine_occupied(ra, dec) : grid->occupied(cell));
        if (keep) expected.push_back(static_cast<std::uint32_t>(j));
      }
      for (const auto width : {LaneWidth::kTwo, LaneWidth::kFour}) {
        if (width == LaneWidth::kFour && !wide_lanes_available()) continue;
        std::vector<std::uint32_t> kept(count);
        kept.resize(grid->keep_block(sky.ras.data() + offset, sky.decs.data() + offset, count, kept.data(), width));
        EXPECT_EQ(kept, expected) << "offset " << offset << ", side " << side << ", positions " << positions
                                  << ", lanes " << (width == LaneWidth::kTwo ? 2 : 4);
      }
      std::vector<std::uint32_t> cells_one_by_one(count);
      for (std::size_t j = 0; j < count; ++j) {
        const double ra = sky.ras[offset + j], dec = sky.decs[offset + j];
        cells_one_by_one[j] =
            RegionGrid::plain(ra, dec) ? static_cast<std::uint32_t>(grid->filter_cell(ra, dec)) : RegionGrid::kNotPlain;
      }
      for (const auto width : {LaneWidth::kTwo, LaneWidth::kFour}) {
        if (width == LaneWidth::kFour && !wide_lanes_available()) continue;
        std::vector<std::uint32_t> cells(count);
        grid->filter_cells(sky.ras.data() + offset, sky.decs.data() + offset, count, cells.data(), width);
        EXPECT_EQ(cells, cells_one_by_one) << "offset " << offset << ", side " << side << ", positions " << positions
                                           << ", lanes " << (width == LaneWidth::kTwo ? 2 : 4);
      }
    }
    // The declination range of the plain positions, against a plain loop.
    for (const std::size_t n : {sky.size(), sky.size() - 1, std::size_t{1}, std::size_t{0}}) {
      double lo = 90, hi = -90;
      for (std::size_t i = 0; i < n; ++i) {
        if (!RegionGrid::plain(sky.ras[i], sky.decs[i])) continue;
        lo = std::min(lo, sky.decs[i]);
        hi = std::max(hi, sky.decs[i]);
      }
      EXPECT_EQ(RegionGrid::plain_declination_range(sky.ras.data(), sky.decs.data(), n), std::make_pair(lo, hi)) << n;
    }
  }
}

TEST(RegionGrid, CellsAndLimits) {
  const std::vector<QueryCap> caps = {{{10, 10}, 1, true}, {{0, 89.99}, 0.5, true}, {{1e9, 0}, 1, true}};
  const auto g = RegionGrid::build(caps, 1.0, {1u << 20, 1u << 20});
  ASSERT_TRUE(g);
  EXPECT_EQ(g->rows(), 180u);
  EXPECT_EQ(g->cols(), 360u);
  std::size_t cell = 0;
  for (const double ra : {0.0, -0.0, 359.99999999999994, 360.0, -1e-300, 720.0, 1e6}) {
    ASSERT_TRUE(g->locate(ra, 0.0, cell)) << ra;
    EXPECT_LT(cell, g->rows() * g->cols());
  }
  for (const double dec : {-90.0, 90.0}) EXPECT_TRUE(g->locate(0, dec, cell));
  for (const auto& [ra, dec] : std::vector<std::pair<double, double>>{
           {0, 90.0000000001}, {0, -95}, {std::nan(""), 0}, {0, std::nan("")}, {1e6 + 1, 0}, {kInf, 0}})
    EXPECT_FALSE(g->locate(ra, dec, cell)) << ra << " " << dec;
  // The polar cap and the odd centre are in every cell of their rows; the
  // odd centre in every cell.
  ASSERT_TRUE(g->locate(200, 89.9, cell));
  EXPECT_EQ(g->candidates(cell).size(), 2u);
  ASSERT_TRUE(g->locate(10.2, 10.3, cell));
  EXPECT_EQ(g->candidates(cell).size(), 2u);
  EXPECT_EQ(RegionGrid::normalised_ra(-0.0), 0.0);
  EXPECT_EQ(RegionGrid::normalised_ra(-360.0), 0.0);
  EXPECT_EQ(RegionGrid::normalised_ra(725.5), 5.5);
  // Too many entries for any grid: no grid at all.
  const std::vector<QueryCap> everywhere(200, QueryCap{{0, 0}, 180, true});
  EXPECT_FALSE(RegionGrid::build(everywhere, 1.0, {1u << 20, 1000}));
  // Limits beyond what 32-bit cell numbers and offsets hold: the grid is
  // coarsened until it has at most kMaxFineCells cells, and a plan for 2 x
  // 10^9 positions asks for at most kMaxEntries entries.
  const auto coarse = RegionGrid::build(caps, 0.01, {std::size_t{1} << 40, std::size_t{1} << 40});
  ASSERT_TRUE(coarse);
  EXPECT_LE(coarse->rows() * coarse->cols(), RegionGrid::kMaxFineCells);
  EXPECT_LE(plan_grid(everywhere, 2'000'000'000).limits.max_entries, RegionGrid::kMaxEntries);
}

}  // namespace
}  // namespace capsift::regions
