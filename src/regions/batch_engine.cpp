#include "batch_engine.hpp"

#include <algorithm>
#include <cmath>

namespace capsift::regions {

GridPlan plan_grid(std::span<const QueryCap> caps, std::size_t positions, double dec_lo, double dec_hi) {
  constexpr std::size_t kMinCells = 4096, kMaxCells = std::size_t{1} << 21;
  constexpr std::size_t kMinEntries = std::size_t{1} << 20;
  // The regions that will be registered size the grid.
  std::size_t r = caps.size();
  if (dec_lo > -90 || dec_hi < 90) {
    r = 0;
    for (const QueryCap& c : caps) r += RegionGrid::may_reach(c, dec_lo, dec_hi);
  }
  const std::size_t cells = std::clamp(std::max(16 * r, positions / 4), kMinCells, kMaxCells);
  // (Past 10^9 positions, four entries each are more than 32-bit offsets
  // hold: RegionGrid::kMaxEntries.)
  const std::size_t entries = std::min(RegionGrid::kMaxEntries, std::max(kMinEntries, 4 * positions + 64 * r));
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
  double typical = 45;
  if (!reach.empty()) {
    std::nth_element(reach.begin(), reach.begin() + reach.size() / 2, reach.end());
    typical = reach[reach.size() / 2];
  }
  // 64,800 square-degree cells of the row-by-column grid at side 1 degree.
  const double smallest_side = std::sqrt(64800.0 / static_cast<double>(cells));
  // The point tree: about 105 ns a position (unit vectors and build), and a
  // query of 150 ns plus 30 ns a level per region, before its hits.
  const double n = static_cast<double>(positions);
  const double tree_ns = 105 * n + static_cast<double>(caps.size()) * (150 + 30 * std::log2(n + 2));
  RegionGrid::Limits limits{cells, entries, n, tree_ns};
  limits.dec_lo = dec_lo;
  limits.dec_hi = dec_hi;
  return GridPlan{std::max(smallest_side, typical / 4), limits};
}

}  // namespace capsift::regions
