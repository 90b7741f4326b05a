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
//   * Paths, all giving the same bits (each region's scan equals its tree
//     form bit for bit):
//       kScan  each region scans the positions, skipping its declination
//              band's outside;
//       kTree  one PointTree over all positions, one cap query per region.
//     choose_path picks the cheaper by the cost model below; a caller (a
//     test, a benchmark) may force one.
//   * Memory: the tree path frees the coordinate columns once the unit
//     vectors exist (no region reads them afterwards), before the tree's
//     permutation and boxes are allocated: on 10^6 positions the peak drops
//     from 48 to 40 bytes per position.
//   * `check` is polled about every 2^16 positions or vertex tests; when it
//     stops the work, Cancelled leaves and everything made is released.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "regions/spherical_anulus.hpp"
#include "regions/spherical_aperture.hpp"
#include "regions/spherical_polygon.hpp"
#include "regions/spherical_shape.hpp"
#include "spherical_trig/point_tree.hpp"
#include "spherical_trig/signal_check.hpp"
#include "spherical_trig/sky_positions.hpp"

namespace capsift::regions {

// The converted coordinates of one batch, owned until no path needs them.
class SkyColumns {
 public:
  SkyColumns(std::vector<double> ras, std::vector<double> decs) noexcept
      : ras_(std::move(ras)), decs_(std::move(decs)) {}

  trig::SkyPositions positions() const noexcept { return {ras_, decs_}; }
  // Frees both columns; positions() is empty afterwards.
  void release() noexcept {
    std::vector<double>().swap(ras_);
    std::vector<double>().swap(decs_);
  }

 private:
  std::vector<double> ras_, decs_;
};

enum class BatchPath { kScan, kTree };

// Whether per-region scans are cheaper than one tree.  Costs per position,
// measured on 10^6 positions (x86-64, glibc): the tree path costs about
// 105 ns whatever the number of regions (32 ns of unit vectors, 70 ns of
// build, a few microseconds per cap query); a scan costs about 8 ns per
// region for the declination-band test and the merge, plus about 36 ns for
// each position inside the region's band (two sincos and the exact
// predicate).  The fraction inside each band is measured on up to 1,024
// evenly spaced declinations, so a catalogue crowded into the regions' band
// is charged what it costs.
struct PathCosts {
  static constexpr double kTreeNs = 105.0;
  static constexpr double kBandTestNs = 8.0;
  static constexpr double kInBandNs = 36.0;
  static constexpr std::size_t kMaxScannedRegions = 64;  // beyond this the tree always wins
  static constexpr std::size_t kSamples = 1024;
};

template <SphericalShape R>
BatchPath choose_path(std::span<const R* const> regions, trig::SkyPositions positions) {
  if (regions.size() <= 1) return BatchPath::kScan;
  if (regions.size() > PathCosts::kMaxScannedRegions) return BatchPath::kTree;
  const std::span<const double> decs = positions.dec_column();
  const std::size_t n = decs.size();
  const std::size_t samples = n < PathCosts::kSamples ? n : PathCosts::kSamples;
  double scan_ns = 0;
  for (const R* region : regions) {
    const DeclinationBand band = region->scan_band();
    std::size_t in_band = 0;
    for (std::size_t k = 0; k < samples; ++k) in_band += !band.surely_outside(decs[k * n / samples]);
    const double fraction = samples ? static_cast<double>(in_band) / static_cast<double>(samples) : 1.0;
    scan_ns += PathCosts::kBandTestNs + PathCosts::kInBandNs * fraction;
    if (scan_ns > PathCosts::kTreeNs) return BatchPath::kTree;
  }
  return BatchPath::kScan;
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
  if (forced.value_or(choose_path(regions, positions)) == BatchPath::kScan) {
    Mask result(flags, 0);
    for (const R* region : regions) region->add_to_union(positions, result, check);
    return result;
  }
  std::vector<trig::Vec3> vectors = trig::unit_vectors(positions, check);
  columns.release();
  const trig::PointTree tree = trig::PointTree::build(std::move(vectors), check);
  Mask result(flags, 0);
  union_over_tree(regions, tree, result, check);
  return result;
}

}  // namespace capsift::regions
