// What every sky region offers, and the pieces the regions share.
//
// Contract
//   * Mask: one byte per position, 0 or 1.
//   * A SphericalShape R answers, for positions in degrees:
//       r.is_inside(ra, dec) -> bool            one position, exact geometry
//       r.are_inside(ras, decs) -> Mask         min(len) flags, linear scan
//       r.are_inside_tree(tree, ras, decs) -> Mask   tree.size() flags
//       r.add_to_union(tree, ras, decs, out, scratch)  ORs into `out`
//     are_inside(ras, decs) equals are_inside_tree(build_kd_tree(ras, decs),
//     ras, decs) bit for bit: both evaluate the same squared-chord predicate
//     on the same unit vectors with the same thresholds, and both check the
//     region's radii before looking at any position (so they fail even for
//     zero positions).
//   * add_to_union sets out[i] = 1 for every i flagged by are_inside_tree and
//     never clears a flag.  out.size() may exceed tree.size(); only indices
//     below tree.size() (and below out.size()) are ever written.  A candidate
//     index that breaks this fails internally before anything is written for
//     it.
//   * UnionScratch is reused across the regions of one batch so that no
//     region allocates or clears a full-size mask: `marks` holds tree.size()
//     zero bytes between calls (a region that uses it returns it to all-zero,
//     also when it fails), `ids` is a reusable index buffer.
//   Nothing is virtual: regions are plain values checked by the concept.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "spherical_trig/point_tree.hpp"

namespace capsift::regions {

using Mask = std::vector<std::uint8_t>;

struct UnionScratch {
  std::vector<std::uint8_t> marks;
  std::vector<std::uint32_t> ids;
};

template <class R>
concept SphericalShape =
    requires(const R& r, double ra, double dec, const trig::PointTree& tree, std::span<const double> ras,
             std::span<const double> decs, std::span<std::uint8_t> out, UnionScratch& scratch) {
      { r.is_inside(ra, dec) } -> std::same_as<bool>;
      { r.are_inside(ras, decs) } -> std::same_as<Mask>;
      { r.are_inside_tree(tree, ras, decs) } -> std::same_as<Mask>;
      { r.add_to_union(tree, ras, decs, out, scratch) } -> std::same_as<void>;
    };

// Fails internally with "candidate index out of range: ..." unless
// index < limit.  The test is inline; the text is built on the failing branch.
[[noreturn, gnu::cold]] void fail_candidate_out_of_range(std::uint32_t index, std::size_t limit);

inline void check_candidate(std::uint32_t index, std::size_t limit) {
  if (index >= limit) [[unlikely]]
    fail_candidate_out_of_range(index, limit);
}

// The flag range a region may write for `tree`: min(tree.size(), out.size()).
inline std::size_t union_limit(const trig::PointTree& tree, std::span<std::uint8_t> out) {
  return tree.size() < out.size() ? tree.size() : out.size();
}

// The tree form shared by every region: a zeroed mask of tree.size() flags,
// filled by the region's add_to_union.
template <class R>
Mask mask_from_union(const R& region, const trig::PointTree& tree, std::span<const double> ras,
                     std::span<const double> decs) {
  Mask mask(tree.size(), 0);
  UnionScratch scratch;
  region.add_to_union(tree, ras, decs, mask, scratch);
  return mask;
}

// Declination band outside which no position can lie within `reach_deg` of
// `center`, for the linear scan to skip without any trigonometry.
//
// For declinations within [-90, 90] the great-circle angle between two
// positions is at least the difference of their declinations.  A position
// whose declination differs from the centre's by more than reach + m is
// therefore at a true angle above reach + m, and its squared chord exceeds
// that of `reach` by 4 sin(m/2) sin(reach + m/2) >= 4 sin^2(m/2) as long as
// reach + m/2 <= 90 degrees.  With m = 1e-3 degrees that gap is 3.0e-10,
// while the computed squared chord and the computed threshold are each
// within about 1e-15 of their exact values: such a position can never pass
// the exact `<=` test, so skipping it changes no answer.  The band is used
// only when reach <= 89 degrees and both declinations are within [-90, 90]
// (a declination beyond the pole names a position on the other meridian, for
// which the bound does not hold); NaN declinations are never skipped, so they
// reach the exact test and fail it there.
struct DeclinationBand {
  static constexpr double kMarginDeg = 1e-3;
  double lo = 0, hi = 0;
  bool active = false;

  DeclinationBand(trig::SkyPoint center, double reach_deg) {
    if (reach_deg >= 0 && reach_deg <= 89 && center.dec >= -90 && center.dec <= 90) {
      lo = center.dec - (reach_deg + kMarginDeg);
      hi = center.dec + (reach_deg + kMarginDeg);
      active = true;
    }
  }
  bool surely_outside(double dec) const noexcept { return active && dec >= -90 && dec <= 90 && (dec < lo || dec > hi); }
};

// The linear form shared by every region: flag i = member(unit vector of
// position i), over min(len(ras), len(decs)) positions, except that
// positions the band proves to be outside are left false unexamined.  The
// caller checks its radii before calling, so a bad radius fails even for zero
// positions.
template <class Member>
Mask scan_positions(std::span<const double> ras, std::span<const double> decs, const DeclinationBand& band,
                    Member&& member) {
  const std::size_t n = ras.size() < decs.size() ? ras.size() : decs.size();
  Mask mask(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    if (band.surely_outside(decs[i])) continue;
    mask[i] = member(trig::unit_vector(ras[i], decs[i]));
  }
  return mask;
}

}  // namespace capsift::regions
