#include "batch_engine.hpp"

#include <algorithm>
#include <cmath>

namespace capsift::regions {

double typical_reach(std::vector<double>& reaches) {
  if (reaches.empty()) return 45;
  std::nth_element(reaches.begin(), reaches.begin() + reaches.size() / 2, reaches.end());
  return reaches[reaches.size() / 2];
}

double uniform_hits(std::size_t positions, std::size_t regions, double typical) {
  const double share = (1 - std::cos(std::min(typical, 180.0) * trig::kDegToRad)) / 2;
  return static_cast<double>(positions) * static_cast<double>(regions) * share;
}

double tree_cost_ns(std::size_t positions, std::size_t regions, double hits) {
  // About 105 ns a position (unit vectors and build), and a query per
  // region, measured over n uniform positions (caps of 0.01 degrees, 10^5
  // of them, x86-64, one core): 80 ns at n = 1, 100 at 10, 180 at 100, 280
  // at 10^3, 480 at 10^4 and 950 at 10^5, where the tree no longer fits the
  // caches; 60 + 14 log2(n + 1) + 2.2 sqrt(n) is within 20% of each.  A
  // hit costs about 45 ns more (10^5 caps of 10 degrees over 10^3
  // positions: 35 ms for 760,000 hits).
  const double n = static_cast<double>(positions);
  const double query_ns = 60 + 14 * std::log2(n + 1) + 2.2 * std::sqrt(n);
  return 105 * n + static_cast<double>(regions) * query_ns + 45 * hits;
}

namespace {

constexpr std::size_t kMinCells = 4096, kMaxCells = std::size_t{1} << 21;
constexpr std::size_t kMinEntries = std::size_t{1} << 20;

// The plan's cell count and entry limit for r registered regions.
std::size_t planned_cells(std::size_t positions, std::size_t r) {
  return std::clamp(std::max(16 * r, positions / 4), kMinCells, kMaxCells);
}
std::size_t planned_entries(std::size_t positions, std::size_t r) {
  // (Past 10^9 positions, four entries each are more than 32-bit offsets
  // hold: RegionGrid::kMaxEntries.)
  return std::min(RegionGrid::kMaxEntries, std::max(kMinEntries, 4 * positions + 64 * r));
}
// Cells about a quarter of the typical reach, no smaller than the cells
// allow (64,800 square-degree cells of the row-by-column grid at side 1).
double planned_side(std::size_t cells, double typical) {
  return std::max(std::sqrt(64800.0 / static_cast<double>(cells)), typical / 4);
}

}  // namespace

double grid_cost_ns(std::size_t positions, std::size_t regions, double typical) {
  // The costs of RegionGrid::build (region_grid.cpp) and of the union's
  // pass, with 100 ns a region (its test, the order, the extent and the
  // registration), 8 ns an entry (10^5 caps of 0.5 degrees over 10^3
  // positions, 36 cells each, write them scattered over the offsets) and
  // about 40 us a call (the plan, the build's arrays), measured against
  // the tree on 10 to 10^5 positions and 10^3 to 10^5 caps; a cap is taken
  // to span (2 reach / side + 1)^2 cells.
  const std::size_t cells = planned_cells(positions, regions);
  const double side = planned_side(cells, typical);
  const double across = std::min(2 * typical / side + 1, 360 / side);
  const double entries = std::min(static_cast<double>(regions) * across * across,
                                  static_cast<double>(planned_entries(positions, regions)));
  return 40e3 + 8 * static_cast<double>(positions) + 100 * static_cast<double>(regions) + 8 * entries +
         1.5 * static_cast<double>(cells);
}

GridPlan plan_grid(std::span<const QueryCap> caps, std::size_t positions, double dec_lo, double dec_hi) {
  // The regions that will be registered size the grid.
  std::size_t r = caps.size();
  if (dec_lo > -90 || dec_hi < 90) {
    r = 0;
    for (const QueryCap& c : caps) r += RegionGrid::may_reach(c, dec_lo, dec_hi);
  }
  const std::size_t cells = planned_cells(positions, r);
  const std::size_t entries = planned_entries(positions, r);
  // The typical reach: the median of the finite ones among up to 1,024
  // evenly spaced caps (a sample sizes the grid as well as all of them).
  constexpr std::size_t kSamples = PathCosts::kSamples;
  const std::size_t samples = caps.size() < kSamples ? caps.size() : kSamples;
  std::vector<double> reach;
  reach.reserve(samples);
  for (std::size_t k = 0; k < samples; ++k) {
    const double d = caps[k * caps.size() / samples].reach_deg;
    if (std::isfinite(d)) reach.push_back(d);
  }
  const double typical = typical_reach(reach);
  // The grid gives way to the tree where its estimate exceeds this bound:
  // the tree before its hits, with a query of 150 ns plus 30 ns a level,
  // the bound the estimate's terms were set against and every regime
  // measured with (bench/regimes.py).  tree_cost_ns, refitted for the path
  // choice, is not used here: without its hits it sits lower at 10^3
  // positions, and 1,000 caps of 60 degrees over 10^3 crowded positions
  // then went to a tree that pays 250,000 hits (3.9 times the grid's time).
  const double n = static_cast<double>(positions);
  const double tree_bound_ns = 105 * n + static_cast<double>(caps.size()) * (150 + 30 * std::log2(n + 2));
  RegionGrid::Limits limits{cells, entries, n, tree_bound_ns};
  limits.dec_lo = dec_lo;
  limits.dec_hi = dec_hi;
  return GridPlan{planned_side(cells, typical), limits};
}

}  // namespace capsift::regions
