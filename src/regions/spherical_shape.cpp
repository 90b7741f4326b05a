#include "spherical_shape.hpp"

#include <cstring>
#include <limits>
#include <string>

#include "spherical_trig/failure.hpp"

namespace capsift::regions {
namespace {

// For every declination in range, surely_outside is (dec < lo) | (dec > hi),
// since lo < 90 and hi > -90; outside the range, and for NaN, it is false.
// So a lane keeps its declination exactly when it is in [lo, hi] or not in
// [-90, 90] (|dec| <= 90 is false for NaN).  The lanes of a group of eight
// are OR-ed and tested once; in the few groups that keep one, the lanes'
// own answers give the indices.
template <int kLanes>
[[gnu::always_inline]] inline std::size_t keep_in_lanes(const DeclinationBand& band, const double* decs,
                                                        std::size_t count, std::uint32_t* kept) noexcept {
  using Doubles = typename LaneTypes<kLanes>::Doubles;
  using Masks = typename LaneTypes<kLanes>::Masks;
  constexpr std::size_t kGroup = 8, kVectors = kGroup / kLanes;
  const Doubles zero = {};
  const Doubles lo = zero + band.lo, hi = zero + band.hi, north = zero + 90.0;
  const Masks none = {}, magnitude = none + std::numeric_limits<std::int64_t>::max();
  std::size_t k = 0, j = 0;
  for (; j + kGroup <= count; j += kGroup) {
    Masks keeps[kVectors], any = none;
    for (std::size_t v = 0; v < kVectors; ++v) {
      Doubles d;
      std::memcpy(&d, decs + j + v * kLanes, sizeof d);
      const Masks in_range = reinterpret_cast<Doubles>(reinterpret_cast<Masks>(d) & magnitude) <= north;
      keeps[v] = ((d >= lo) & (d <= hi)) | ~in_range;
      any |= keeps[v];
    }
    if (!any_lane(any)) continue;
    unsigned signs = 0;
    for (std::size_t v = 0; v < kVectors; ++v) signs |= lane_signs(keeps[v]) << (v * kLanes);
    for (std::size_t l = 0; l < kGroup; ++l) {
      kept[k] = static_cast<std::uint32_t>(j + l);
      k += (signs >> l) & 1;
    }
  }
  for (; j < count; ++j) {
    kept[k] = static_cast<std::uint32_t>(j);
    k += !band.surely_outside(decs[j]);
  }
  return k;
}

#if CAPSIFT_WIDE_LANES
[[gnu::target("avx2")]] std::size_t keep_in_four_lanes(const DeclinationBand& band, const double* decs,
                                                       std::size_t count, std::uint32_t* kept) noexcept {
  return keep_in_lanes<4>(band, decs, count, kept);
}
#endif

}  // namespace

std::size_t keep_in_band(const DeclinationBand& band, const double* decs, std::size_t count, std::uint32_t* kept,
                         LaneWidth width) noexcept {
#if CAPSIFT_WIDE_LANES
  if (resolve(width) == LaneWidth::kFour) return keep_in_four_lanes(band, decs, count, kept);
#endif
  return keep_in_lanes<2>(band, decs, count, kept);
}

Decision approximately_within_near(double d, double t) noexcept {
  const double m = trig::squared_chord_margin(t);
  if (d > t + m) return Decision::kOutside;
  if (d <= t - m) return Decision::kInside;
  return Decision::kUndecided;
}

void fail_candidate_out_of_range(std::uint32_t index, std::size_t limit, SourceLocation where) {
  fail_internal("candidate index out of range: " + std::to_string(index) + " is not below " + std::to_string(limit),
                where);
}

}  // namespace capsift::regions
