// The batch engine: the union of the membership masks of a list of regions
// of one kind over many positions, and the choice of how to compute it.
//
// Contract
//   * union_mask(regions, columns, flags, check) returns `flags` bytes; flag
//     i is 1 exactly when position i is flagged by at least one region's
//     many-position test (spherical_shape.hpp), for i below
//     columns.positions().count(); flags beyond that stay 0 (a batch call
//     answers one flag per right ascension, and positions beyond the
//     declinations do not exist).
//   * Regions run in list order, and each checks its radii before it looks
//     at any position, so the first region with a bad radius fails, on
//     every path and for zero positions too.  Nothing is returned then.
//   * Paths, all giving the same bits (every path evaluates each region's
//     one member_test on the same unit vectors; the shortcuts only skip
//     positions that test cannot accept, or accept ones it surely does):
//       kScan  each region scans the positions, skipping its declination
//              band's outside;
//       kGrid  one pass of the positions through a RegionGrid of the
//              regions' caps (region_grid.hpp), first hit wins;
//       kTree  one PointTree over all positions, one cap query per region.
//     choose_path picks by the cost model below; union_over_grid declines
//     (and the tree runs) when the grid does not fit or would cost more
//     than the tree.  A caller (a test, a benchmark) may force a path.
//   * Memory: the tree path frees the coordinate columns once the unit
//     vectors exist (no region reads them afterwards), before the tree's
//     permutation and boxes are allocated: on 10^6 positions the peak drops
//     from 48 to 40 bytes per position.
//   * `check` is polled about every 2^16 positions or vertex tests; when it
//     stops the work, Cancelled leaves and everything made is released.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "regions/approximate_vectors.hpp"
#include "regions/column_allocator.hpp"
#include "regions/region_grid.hpp"
#include "regions/spherical_anulus.hpp"
#include "regions/spherical_aperture.hpp"
#include "regions/spherical_polygon.hpp"
#include "regions/spherical_shape.hpp"
#include "spherical_trig/point_tree.hpp"
#include "spherical_trig/signal_check.hpp"
#include "spherical_trig/sky_positions.hpp"

namespace capsift::regions {

// One coordinate column of a batch: either values converted by the caller
// and owned here until no path needs them, or a view of memory that the
// caller keeps alive for the call (a float64 buffer read in place).
class Column {
 public:
  Column() = default;
  static Column owned(ColumnValues values) noexcept {
    Column c;
    c.store_ = std::move(values);
    c.view_ = c.store_;
    return c;
  }
  static Column borrowed(std::span<const double> values) noexcept {
    Column c;
    c.view_ = values;
    return c;
  }
  Column(Column&& other) noexcept { *this = std::move(other); }
  Column& operator=(Column&& other) noexcept {
    const bool own = other.view_.data() == other.store_.data();
    store_ = std::move(other.store_);
    view_ = own ? std::span<const double>(store_) : other.view_;
    other.view_ = {};
    return *this;
  }
  std::span<const double> view() const noexcept { return view_; }
  void release() noexcept {
    ColumnValues().swap(store_);
    view_ = {};
  }

 private:
  ColumnValues store_;
  std::span<const double> view_;
};

// The two columns of one batch.
class SkyColumns {
 public:
  SkyColumns(Column ras, Column decs) noexcept : ras_(std::move(ras)), decs_(std::move(decs)) {}
  SkyColumns(std::span<const double> ras, std::span<const double> decs) noexcept
      : ras_(Column::borrowed(ras)), decs_(Column::borrowed(decs)) {}

  trig::SkyPositions positions() const noexcept { return {ras_.view(), decs_.view()}; }
  // Frees what the columns own; positions() is empty afterwards.
  void release() noexcept {
    ras_.release();
    decs_.release();
  }

 private:
  Column ras_, decs_;
};

enum class BatchPath { kScan, kGrid, kTree };

// Costs per position, measured on 10^6 positions (x86-64, glibc, one core):
//   tree  about 105 ns whatever the number of regions (32 ns of unit
//         vectors, 70 ns of build, a few microseconds per cap query);
//   scan  about kBandTestNs per region for the declination-band test, plus
//         kInBandNs for each position inside a region's band (two sincos and
//         the exact predicate);
//   grid  about kGridNs to place the position in its cell and answer it,
//         the exact tests of the few positions near a cap included (10^6
//         positions and 100 caps of 0.5 degrees: 6.4 ms, against 20 ms for
//         ten scans of the same caps).
// The fraction inside each band is measured on up to 1,024 evenly spaced
// declinations, so a catalogue crowded into the regions' band is charged
// what it costs.  With no more positions than regions, the tree is taken
// by the estimates below, or for small caps (below kWideCapDeg) where the
// positions are crowded; the grid is built only where its estimated cost
// is below the tree's (plan_grid), and the tree serves the rest.
struct PathCosts {
  static constexpr double kBandTestNs = 2.0;
  static constexpr double kInBandNs = 36.0;
  static constexpr double kGridNs = 6.0;
  static constexpr std::size_t kSamples = 1024;
  static constexpr double kSpreadDeg = 20;
  static constexpr double kWideCapDeg = 30;
};

// The median of the reaches (45 degrees when there are none); reorders them.
double typical_reach(std::vector<double>& reaches);
// The hits of caps of the typical reach over uniform positions: a cap of
// reach rho holds n (1 - cos rho) / 2 of them.
double uniform_hits(std::size_t positions, std::size_t regions, double typical_reach_deg);
// Estimated costs of a union in nanoseconds: the point tree over the
// positions with `hits` hits in all, and the grid of the regions' caps of
// the typical reach (before any declination range leaves caps out).  The
// grid's first-hit union pays for few of the hits.
double tree_cost_ns(std::size_t positions, std::size_t regions, double hits);
double grid_cost_ns(std::size_t positions, std::size_t regions, double typical_reach_deg);

// The smallest and largest declination of up to 1,024 evenly spaced plain
// positions among the first n, or (90, -90) when none is plain.
inline std::pair<double, double> sampled_declination_range(trig::SkyPositions positions, std::size_t n) {
  constexpr std::size_t kSamples = PathCosts::kSamples;
  const std::size_t samples = n < kSamples ? n : kSamples;
  double lo = 90, hi = -90;
  for (std::size_t k = 0; k < samples; ++k) {
    const std::size_t i = k * n / samples;
    if (!RegionGrid::plain(positions.ras[i], positions.decs[i])) continue;
    lo = positions.decs[i] < lo ? positions.decs[i] : lo;
    hi = positions.decs[i] > hi ? positions.decs[i] : hi;
  }
  return {lo, hi};
}

// Whether the sampled plain positions already span 160 of the 180 degrees
// of declination: then the caps that cannot reach the positions'
// declinations are at most those within 20 degrees of the poles, and
// finding the exact range (a pass over all the positions) would leave out
// next to nothing.
inline bool spans_most_declinations(trig::SkyPositions positions, std::size_t n) {
  const auto [lo, hi] = sampled_declination_range(positions, n);
  return hi - lo >= 160;
}

// kScan when per-region scans are cheaper than placing every position in a
// grid cell, kGrid otherwise (union_mask falls back to the tree if the grid
// does not fit).
template <SphericalShape R>
BatchPath choose_path(std::span<const R* const> regions, trig::SkyPositions positions) {
  if (regions.size() <= 1) return BatchPath::kScan;
  const std::span<const double> decs = positions.dec_column();
  const std::size_t n = decs.size();
  // No more positions than regions, judged on up to 1,024 evenly spaced
  // regions and positions (a pass over all of 10^5 region records, each a
  // cache miss, costs as much as the tree).  Positions spread over the sky
  // (sampled declinations spanning kSpreadDeg or more): the tree where its
  // estimated cost is below the grid's, the estimates measured on uniform
  // positions (few positions against many regions, or against wide caps).
  // Positions crowded into a few degrees of declination: most of the
  // tree's queries prune at once, and the tree is taken where most caps
  // are below kWideCapDeg (10^5 polygons of 0.01 degrees over 10^3
  // positions in a 2 degree patch: 4.3 ms by the tree, 7.7 by the grid);
  // wider caps give the tree many hits, which the grid's first-hit union
  // avoids.
  if (n <= regions.size()) {
    const std::size_t sampled = regions.size() < PathCosts::kSamples ? regions.size() : PathCosts::kSamples;
    std::vector<double> reaches;
    reaches.reserve(sampled);
    std::size_t small = 0;
    for (std::size_t k = 0; k < sampled; ++k) {
      const double d = regions[k * regions.size() / sampled]->query_cap().reach_deg;
      if (std::isfinite(d)) reaches.push_back(d);
      small += d < PathCosts::kWideCapDeg;
    }
    const auto [lo, hi] = sampled_declination_range(positions, positions.count());
    if (!(hi - lo >= PathCosts::kSpreadDeg)) {
      if (2 * small >= sampled) return BatchPath::kTree;
    } else {
      const double typical = typical_reach(reaches);
      const double hits = uniform_hits(n, regions.size(), typical);
      if (tree_cost_ns(n, regions.size(), hits) < grid_cost_ns(n, regions.size(), typical)) return BatchPath::kTree;
    }
  }
  const std::size_t samples = n < PathCosts::kSamples ? n : PathCosts::kSamples;
  double scan_ns = 0;
  for (const R* region : regions) {
    const DeclinationBand band = region->scan_band();
    std::size_t in_band = 0;
    for (std::size_t k = 0; k < samples; ++k) in_band += !band.surely_outside(decs[k * n / samples]);
    const double fraction = samples ? static_cast<double>(in_band) / static_cast<double>(samples) : 1.0;
    scan_ns += PathCosts::kBandTestNs + PathCosts::kInBandNs * fraction;
    if (scan_ns > PathCosts::kGridNs) return BatchPath::kGrid;
  }
  return BatchPath::kScan;
}

// The grid's cell side and size limits for a batch: cells about a quarter of
// the typical reach, as many as 16 per region that can reach the positions'
// declinations [dec_lo, dec_hi], or one per four positions (at
// least 4,096, at most 2^21: 10 MB of offsets and flags, and the occupancy
// bits of 10^6 positions' 250,000 cells fit a 32 KiB cache), and at most
// 4 entries per position plus 64 per region (at least 2^20, at most
// RegionGrid::kMaxEntries).
struct GridPlan {
  double side_deg;
  RegionGrid::Limits limits;
};
GridPlan plan_grid(std::span<const QueryCap> caps, std::size_t positions, double dec_lo = -90, double dec_hi = 90);

// Starts fetching both cache lines an object of up to 64 bytes may straddle
// (a 56-byte test at an index times 56 lies across two lines 3 times in 4).
template <class T>
inline void prefetch_whole(const T& object) noexcept {
  static_assert(sizeof(T) <= 64);
  __builtin_prefetch(&object);
  __builtin_prefetch(reinterpret_cast<const char*>(&object) + sizeof(T) - 1);
}

// ORs every region's test into `out` for the positions, through a grid of
// their caps; false (nothing written) if no grid fits.  The radii are all
// checked, in list order, before any position is read.
template <SphericalShape R>
bool union_over_grid(std::span<const R* const> regions, trig::SkyPositions positions, std::span<std::uint8_t> out,
                     const SignalCheck& check) {
  // Every region's radii are checked here, in list order; the unit vector
  // of its centre (two sincos) is computed when a position first meets the
  // region, which many regions of a large list never do (of 100,000 caps
  // of 0.01 degrees over 10^6 uniform positions, 30% are ever met).
  using Test = decltype(regions[0]->member_test());
  ScratchVector<Test> tests;
  ScratchVector<QueryCap> caps;
  tests.reserve(regions.size());
  caps.reserve(regions.size());
  for (const R* region : regions) {
    tests.push_back(region->checked_test());
    caps.push_back(region->query_cap());
  }
  const std::size_t n = positions.count() < out.size() ? positions.count() : out.size();
  // With few positions per region, registering every cap costs more than
  // passing the positions: first find the declinations they span, so that
  // caps that cannot reach them are left out of the grid.
  double dec_lo = -90, dec_hi = 90;
  if (n < 64 * regions.size() && !spans_most_declinations(positions, n))
    std::tie(dec_lo, dec_hi) = RegionGrid::plain_declination_range(positions.ras.data(), positions.decs.data(), n);
  const GridPlan plan = plan_grid(caps, n, dec_lo, dec_hi);
  const std::optional<RegionGrid> grid = RegionGrid::build(caps, plan.side_deg, plan.limits);
  if (!grid) return false;
  // Blocks of positions: keep_block keeps the positions whose filter cell
  // is marked (and those that are not plain); then each kept one is placed
  // in its cell and answered (at once in a covered cell), stopping at the
  // first region that accepts.  A block that keeps few of its positions
  // (sparse caps: W6 keeps 3%) among many regions (tests of a MiB and
  // more, which the cache does not hold) finds them in cells scattered
  // over the grid, so it goes in stages: the kept ones' cells, their
  // candidate ranges and the tests of their first few candidates are read
  // in separate sweeps of independent loads, whose cache misses overlap
  // instead of queueing one behind another (10^5 caps of 0.01 degrees:
  // the grid's offsets and the tests, 1.6 and 5.6 MB, miss for nearly
  // every kept position).  A block that keeps most of them (positions
  // crowded under wide caps) meets the same few cells again and again,
  // where the extra sweeps measured 5-10% slower, and the tests of fewer
  // regions stay in cache (W2's 1,000: 56 KB): one pass, its cells fetched
  // kAhead positions ahead.
  constexpr std::size_t kBlock = RegionGrid::kBlock;
  constexpr std::size_t kSparse = kBlock / 4, kAhead = 8, kScatteredTests = std::size_t{1} << 20;
  constexpr std::uint32_t kFetchedCandidates = 4;
  const bool scattered = tests.size() * sizeof(Test) >= kScatteredTests;
  std::uint32_t cells[kBlock];
  std::uint32_t kept[kBlock];
  std::uint32_t first[kBlock], last[kBlock];
  // The kept positions' approximate vectors, made in lanes for a block at
  // a time (tests that do not judge approximately need none).
  ScratchVector<trig::Vec3> vectors(JudgesApproximately<Test> ? (n < kBlock ? n : kBlock) : 0);
  PollCounter poll(check);
  // The tests of kept position q over its cell's candidates, judged from
  // its approximate vector where they can; for a position that is not
  // plain, the exact tests over every region.
  const auto answer = [&](std::size_t begin, std::size_t q, std::span<const std::uint32_t> candidates)
                          __attribute__((always_inline)) {
                            const std::size_t i = begin + kept[q];
                            // Test k, ready for an exact test or, where it judges
                            // approximately, from its centre's approximate vector
                            // (accepted_by completes it if it must).
                            const auto test_of = [&](std::size_t k, bool exact) -> Test& {
                              poll.tick(regions[k]->test_work());
                              auto& test = tests[k];
                              if constexpr (JudgesApproximately<Test>) {
                                if (!exact) {
                                  if (!test.approximated) [[unlikely]]
                                    approximate_centre(test);
                                  return test;
                                }
                              }
                              if (!test.ready) [[unlikely]]
                                test.complete();
                              return test;
                            };
                            bool inside = false;
                            if (cells[q] != RegionGrid::kNotPlain) {
                              PlainPositionVector<Test> p = [&] {
                                if constexpr (JudgesApproximately<Test>)
                                  return PlainPositionVector<Test>(positions.ras[i], positions.decs[i], vectors[q]);
                                else
                                  return PlainPositionVector<Test>(positions.ras[i], positions.decs[i]);
                              }();
                              for (const std::uint32_t k : candidates)
                                if ((inside = p.accepted_by(test_of(k, false)))) break;
                            } else {
                              const trig::Vec3 p = trig::unit_vector(positions.ras[i], positions.decs[i]);
                              for (std::size_t k = 0; k < tests.size() && !inside; ++k) inside = test_of(k, true)(p);
                            }
                            if (inside) out[i] = 1;
                          };
  for (std::size_t begin = 0; begin < n; begin += kBlock) {
    const std::size_t count = n - begin < kBlock ? n - begin : kBlock;
    const double* ras = positions.ras.data() + begin;
    const double* decs = positions.decs.data() + begin;
    const std::size_t found = grid->keep_block(ras, decs, count, kept);
    const bool sparse = scattered && found <= kSparse;
    // Each kept position placed in its cell: one in a covered cell is
    // answered at once, the others stay (kept and cells compacted in
    // place), so that only they get approximate vectors.
    std::size_t m = 0;
    for (std::size_t q = 0; q < found; ++q) {
      std::size_t cell = 0;
      const bool plain = grid->locate(ras[kept[q]], decs[kept[q]], cell);
      if (plain && grid->covered(cell)) {
        out[begin + kept[q]] = 1;
        continue;
      }
      kept[m] = kept[q];
      cells[m] = plain ? static_cast<std::uint32_t>(cell) : RegionGrid::kNotPlain;
      if (sparse && plain) grid->prefetch(cell);
      ++m;
    }
    poll.tick(count);
    if constexpr (JudgesApproximately<Test>) approximate_unit_vectors(ras, decs, kept, m, vectors.data());
    if (!sparse) {
      // Each kept position's cell offsets are fetched kAhead positions
      // ahead, its first candidate's index kEntryAhead ahead (the offsets
      // have arrived by then) and that candidate's test kTestAhead ahead:
      // three dependent reads, each an L1 miss on W2's grid (250 KB of
      // offsets), no longer in a chain.
      constexpr std::size_t kEntryAhead = 5, kTestAhead = 2;
      const auto plain_at = [&](std::size_t q) { return q < m && cells[q] != RegionGrid::kNotPlain; };
      for (std::size_t q = 0; q < kAhead; ++q)
        if (plain_at(q)) grid->prefetch(cells[q]);
      for (std::size_t q = 0; q < m; ++q) {
        if (plain_at(q + kAhead)) grid->prefetch(cells[q + kAhead]);
        if (plain_at(q + kEntryAhead)) grid->prefetch_entry(grid->candidate_range(cells[q + kEntryAhead]).first);
        if (plain_at(q + kTestAhead)) {
          const auto [f, l] = grid->candidate_range(cells[q + kTestAhead]);
          if (f != l) prefetch_whole(tests[grid->entries_between(f, l)[0]]);
        }
        answer(begin, q,
               cells[q] == RegionGrid::kNotPlain ? std::span<const std::uint32_t>{} : grid->candidates(cells[q]));
      }
      continue;
    }
    // In stages; first = last marks a plain position with no candidates.
    for (std::size_t q = 0; q < m; ++q) {
      first[q] = last[q] = 0;
      if (cells[q] == RegionGrid::kNotPlain) continue;
      std::tie(first[q], last[q]) = grid->candidate_range(cells[q]);
      grid->prefetch_entry(first[q]);
    }
    // A kept position mostly lies in none of its candidates (W6: 749 of
    // 28,695 are flagged), so it reads the tests of all of them, not only
    // the first: the first few are fetched (1.3 a cell there).
    for (std::size_t q = 0; q < m; ++q) {
      const std::uint32_t end = last[q] - first[q] > kFetchedCandidates ? first[q] + kFetchedCandidates : last[q];
      for (const std::uint32_t k : grid->entries_between(first[q], end)) prefetch_whole(tests[k]);
    }
    for (std::size_t q = 0; q < m; ++q)
      if (cells[q] == RegionGrid::kNotPlain || first[q] != last[q])
        answer(begin, q, grid->entries_between(first[q], last[q]));
  }
  return true;
}

// ORs every region's tree form into `out`, in list order.
template <SphericalShape R>
void union_over_tree(std::span<const R* const> regions, const trig::PointTree& tree, std::span<std::uint8_t> out,
                     const SignalCheck& check) {
  for (const R* region : regions) region->add_to_union(tree, out, check);
}

template <SphericalShape R>
Mask union_mask(std::span<const R* const> regions, SkyColumns& columns, std::size_t flags, const SignalCheck& check,
                std::optional<BatchPath> forced = std::nullopt) {
  const trig::SkyPositions positions = columns.positions();
  Mask result(flags, 0);
  if (regions.empty()) return result;
  // No positions: nothing to index, only the radii to check, in list order
  // (the tree's path had made every centre's unit vector as well: 10^5
  // apertures over no positions took 6 ms, an empty partition of a
  // catalogue mapped over many regions).
  if (positions.count() == 0) {
    for (const R* region : regions) (void)region->checked_test();
    return result;
  }
  const BatchPath path = forced.value_or(choose_path(regions, positions));
  if (path == BatchPath::kScan) {
    for (const R* region : regions) add_scan_to_union(*region, positions, result, check);
    return result;
  }
  if (path == BatchPath::kGrid && union_over_grid(regions, positions, result, check)) return result;
  std::vector<trig::Vec3> vectors = trig::unit_vectors(positions, check);
  columns.release();
  const trig::PointTree tree = trig::PointTree::build(std::move(vectors), check);
  union_over_tree(regions, tree, result, check);
  return result;
}

}  // namespace capsift::regions
