// The positions of one many-position call: right ascensions and
// declinations in degrees, as two read-only columns.
//
// Contract
//   * Position i is (ras[i], decs[i]).  The columns may differ in length;
//     only the first count() = min(len(ras), len(decs)) positions exist.
//     Surplus values of the longer column are never read (they were still
//     converted by the caller, which is where a bad value fails).
//   * A view: it owns nothing and is copied freely.  The columns must
//     outlive it.
//   * No value is checked or normalised: NaN, infinities and any magnitude
//     are positions like any other (their unit vectors have NaN components).
#pragma once

#include <cstddef>
#include <span>

namespace capsift::trig {

struct SkyPoint {
  double ra, dec;
};

struct SkyPositions {
  std::span<const double> ras, decs;

  constexpr SkyPositions() noexcept = default;
  constexpr SkyPositions(std::span<const double> ra_column, std::span<const double> dec_column) noexcept
      : ras(ra_column), decs(dec_column) {}

  constexpr std::size_t count() const noexcept { return ras.size() < decs.size() ? ras.size() : decs.size(); }
  constexpr SkyPoint operator[](std::size_t i) const noexcept { return SkyPoint{ras[i], decs[i]}; }
  // The declinations of the positions that exist.
  constexpr std::span<const double> dec_column() const noexcept { return decs.first(count()); }
};

}  // namespace capsift::trig
