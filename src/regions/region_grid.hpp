// An index of the regions' query caps on a grid of sky cells, so that each
// position is tested only against the few regions whose cap can reach it.
//
// Contract
//   * Cells: n_rows declination bands of equal height h = 180 / n_rows from
//     -90 upwards, each cut into n_cols right-ascension cells of width
//     w = 360 / n_cols from 0 upwards.  A position (ra, dec) is placed by
//     locate(): row = floor((dec + 90) / h), col = floor(a / w) with
//     a = ra mod 360 in [0, 360], each clamped to the last row or column.
//   * locate() places only "plain" positions: finite, |dec| <= 90 and
//     |ra| <= kMaxPlainRa.  Every other position (NaN, infinities, a
//     declination beyond a pole, a right ascension of 10^17) is left to the
//     caller's exact test against every region.
//   * Soundness: every position that a region's exact test accepts lies in
//     a cell where that region is listed.  Proof of the margins:
//       - The exact tests compare squared chords of rounded unit vectors
//         with rounded thresholds; each is within about 1e-15 of its exact
//         value, so an accepted position's true direction lies within
//         reach + 1e-13 degrees of the true centre direction.
//       - A unit vector points where its angles say only up to rounding of
//         ra * (pi/180): for |ra| <= 10^6 the direction's right ascension is
//         within 10^6 * 2^-53 * 1.1 < 1.5e-10 degrees of a, and any
//         declination within 1e-14 degrees.
//       - The cap is registered with radius rho = reach + kMarginDeg, with
//         kMarginDeg = 1e-6 degrees, over 6,000 times the sum of the above.
//         For declinations within [-90, 90] an accepted position's dec
//         differs from the centre's by at most reach + 1e-13 < rho; its
//         right ascension differs by at most asin(sin rho / cos dec_c)
//         (the cap's tangent meridians), computed with its own margin.
//         Near a pole that bound grows without limit, so a cap that comes
//         within kPolarDeg = 0.1 degrees of a pole, or whose centre is
//         beyond 89 degrees, takes every column of its rows.
//       - row() and col() are monotone in dec and a (a product rounded to
//         nearest is monotone), so a position inside the registered dec
//         and ra ranges lands in a registered cell, boundaries included.
//     Centres that are not plain, and non-finite reaches, are listed in
//     every cell.
//   * Covered cells: a cell is marked covered by a cap when
//     separation(centre, cell centre) + (h + w) / 2 + kMarginDeg <= reach.
//     Every point of a cell is within h/2 + w/2 of its centre (half a
//     meridian plus half a parallel), so then every position that lands in
//     the cell (up to the rounding above) is at a true angle below
//     reach - 0.99e-6 from the centre, where the exact chord test cannot
//     fail.  Only regions that accept their whole cap (apertures) mark cells.
//   * Size: the caller gives the largest number of cells and entries; build
//     coarsens the grid until the entries fit, or gives up (empty optional).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "spherical_trig/sky_positions.hpp"

namespace capsift::regions {

// The cap outside which a region's exact test accepts nothing.
struct QueryCap {
  trig::SkyPoint center;
  double reach_deg;        // may exceed 90; NaN or infinite means "anywhere"
  bool fills_cap = false;  // every position of the cap is accepted (an aperture)
};

class RegionGrid {
 public:
  static constexpr double kMarginDeg = 1e-6;
  static constexpr double kPolarDeg = 0.1;
  static constexpr double kMaxPlainRa = 1e6;

  struct Limits {
    std::size_t max_cells;
    std::size_t max_entries;
  };

  // A grid whose cells are about `side_deg` square, coarsened (side doubled)
  // until its entries fit `limits`; empty when no grid of at least 45
  // degrees fits.
  static std::optional<RegionGrid> build(std::span<const QueryCap> caps, double side_deg, Limits limits);

  // The cell of a plain position, or false.
  bool locate(double ra, double dec, std::size_t& cell) const noexcept {
    if (!(dec >= -90 && dec <= 90 && ra >= -kMaxPlainRa && ra <= kMaxPlainRa)) return false;
    cell = row(dec) * n_cols_ + col(normalised_ra(ra));
    return true;
  }
  std::span<const std::uint32_t> candidates(std::size_t cell) const noexcept {
    return {entries_.data() + start_[cell], entries_.data() + start_[cell + 1]};
  }
  bool covered(std::size_t cell) const noexcept { return covered_[cell] != 0; }

  std::size_t rows() const noexcept { return n_rows_; }
  std::size_t cols() const noexcept { return n_cols_; }
  std::size_t entries() const noexcept { return entries_.size(); }

  static double normalised_ra(double ra) noexcept;

 private:
  std::size_t row(double dec) const noexcept {
    const auto r = static_cast<std::size_t>((dec + 90) * inv_h_);
    return r < n_rows_ ? r : n_rows_ - 1;
  }
  std::size_t col(double a) const noexcept {
    const auto c = static_cast<std::size_t>(a * inv_w_);
    return c < n_cols_ ? c : n_cols_ - 1;
  }
  struct Span {  // the rows and column ranges one cap is listed in
    std::size_t row0, row1;
    std::size_t col0[2], col1[2];  // up to two ranges (a cap across ra 0)
    int ranges;
  };
  Span span_of(const QueryCap& cap) const;

  std::size_t n_rows_ = 0, n_cols_ = 0;
  double h_ = 0, w_ = 0, inv_h_ = 0, inv_w_ = 0;
  std::vector<std::uint32_t> start_;    // cells + 1 offsets into entries_
  std::vector<std::uint32_t> entries_;  // region indices, ascending per cell
  std::vector<std::uint8_t> covered_;   // per cell: some fills_cap region covers it
};

}  // namespace capsift::regions
