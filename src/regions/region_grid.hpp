// An index of the regions' query caps on a grid of sky cells, so that each
// position is tested only against the few regions whose cap can reach it.
//
// Contract
//   * Cells: n_rows declination bands of equal height h = 180 / n_rows from
//     -90 upwards, each cut into n_cols right-ascension cells of width
//     w = 360 / n_cols from 0 upwards.  A position (ra, dec) is placed by
//     locate(): row = floor((dec + 90) / h), col = floor(a / w) with
//     a = ra mod 360 in [0, 360] (wrap_ra), each clamped to the last row or
//     column.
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
//   * Fine filter: when the positions it turns away repay its marks, a
//     second lattice, kFine times finer on each axis, keeps one bit per fine
//     cell: set where some cap is registered by the same rules, so sound on
//     its own.  A plain position goes on to its coarse cell's candidates
//     only if its fine cell is marked (without the filter: if its coarse
//     cell is occupied).
//   * Size: the caller gives the largest number of cells and entries; build
//     coarsens the grid until the entries fit, or gives up (empty optional).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "regions/column_allocator.hpp"
#include "regions/lanes.hpp"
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
  static constexpr std::size_t kFine = 4;
  static constexpr std::size_t kMaxFineCells = std::size_t{1} << 25;  // 4 MiB of bits
  // Cell numbers (in lanes) are 32-bit, as are the offsets into the
  // entries: a grid has at most kMaxFineCells cells and kMaxEntries
  // entries, whatever the limits say.
  static constexpr std::size_t kMaxEntries = 0xFFFFFFFF;
  static constexpr std::size_t kSortFrom = 4096;

  struct Limits {
    std::size_t max_cells;
    std::size_t max_entries;
    // The positions the grid will serve and the cost of the alternative
    // (the point tree), in nanoseconds: a grid whose estimated build plus
    // pass costs more is not built.  The fine filter and the covered cells
    // are built only where the positions repay them.  Zero and infinity
    // (the defaults) build every part.
    double positions = std::numeric_limits<double>::infinity();
    double alternative_ns = std::numeric_limits<double>::infinity();
    // The declinations of the plain positions lie in [dec_lo, dec_hi]: caps
    // that cannot reach them are not registered at all.
    double dec_lo = -90, dec_hi = 90;
  };
  // Whether the cap may accept a plain position with a declination in
  // [lo, hi] (the registration rules of the cap's rows).
  static bool may_reach(const QueryCap& cap, double lo, double hi);

  // A grid whose cells are about `side_deg` square, coarsened (side doubled)
  // until its entries fit `limits`; empty when no grid of at least 45
  // degrees fits.
  static std::optional<RegionGrid> build(std::span<const QueryCap> caps, double side_deg, Limits limits);

  // Whether (ra, dec) is a plain position.  Branch-free for the streaming
  // pass.
  static bool plain(double ra, double dec) noexcept {
    return (dec >= -90) & (dec <= 90) & (ra >= -kMaxPlainRa) & (ra <= kMaxPlainRa);
  }
  std::size_t cell_of_plain(double ra, double dec) const noexcept { return coarse_.cell(ra, dec); }
  bool locate(double ra, double dec, std::size_t& cell) const noexcept {
    if (!plain(ra, dec)) return false;
    cell = cell_of_plain(ra, dec);
    return true;
  }
  // Some cap is listed in the cell (or covers it), and, with the fine
  // filter, in the plain position's fine cell too.
  bool occupied(std::size_t cell) const noexcept { return bit(occupied_, cell); }
  bool fine_occupied(double ra, double dec) const noexcept {
    return !has_fine_ || bit(fine_bits_, fine_.cell(ra, dec));
  }
  // The first pass of a block of positions: writes to `kept`, ascending,
  // the indices j < count of the positions that may be accepted by some
  // cap, and returns how many.  Those are the positions that are not plain
  // and the plain ones whose filter cell is marked: the fine cell when the
  // fine filter exists (each of its bits is set by the same rules as the
  // coarse cells, so it is sound alone), else the coarse cell's occupancy.
  // Placed in lanes as filter_cells() places them, each lane's bit then
  // tested in turn.
  std::size_t keep_block(const double* ras, const double* decs, std::size_t count, std::uint32_t* kept,
                         LaneWidth width = LaneWidth::kBest) const noexcept;
  // The filter cell of each position (kNotPlain where it is not plain),
  // groups of positions in [0, 360) x [-90, 90] placed with vector
  // instructions, two lanes (SSE2) or four (AVX2, where the processor has
  // it), by the same operations as filter_cell(), so the same cells.
  static constexpr std::uint32_t kNotPlain = 0xFFFFFFFF;
  static constexpr std::size_t kBlock = 2048;
  void filter_cells(const double* ras, const double* decs, std::size_t count, std::uint32_t* cells,
                    LaneWidth width = LaneWidth::kBest) const noexcept;
  std::size_t filter_cell(double ra, double dec) const noexcept;
  // The smallest and largest declination of the plain positions among the
  // n, or (90, -90) when none is plain.  Pairs at a time, in vector types.
  static std::pair<double, double> plain_declination_range(const double* ras, const double* decs,
                                                           std::size_t n) noexcept;
  // The regions listed in the cell, each once: in list order for fewer
  // than kSortFrom caps, else by the declination of their centres (see
  // registration_order in region_grid.cpp).
  std::span<const std::uint32_t> candidates(std::size_t cell) const noexcept {
    return entries_between(start_[cell], start_[cell + 1]);
  }
  // The same list as offsets [first, last) into the entries, for a caller
  // that fetches in stages (prefetch_entry), and the list between offsets.
  std::pair<std::uint32_t, std::uint32_t> candidate_range(std::size_t cell) const noexcept {
    return {start_[cell], start_[cell + 1]};
  }
  std::span<const std::uint32_t> entries_between(std::uint32_t first, std::uint32_t last) const noexcept {
    return {entries_.data() + first, entries_.data() + last};
  }
  bool covered(std::size_t cell) const noexcept { return !covered_.empty() && covered_[cell] != 0; }
  // Start fetching what candidates() will read for the cell, and the entry
  // at offset e.  (covered() is asked as each position is placed, before
  // there is anything to fetch ahead.)
  void prefetch(std::size_t cell) const noexcept { __builtin_prefetch(start_.data() + cell); }
  void prefetch_entry(std::uint32_t e) const noexcept { __builtin_prefetch(entries_.data() + e); }

  std::size_t rows() const noexcept { return coarse_.rows; }
  std::size_t cols() const noexcept { return coarse_.cols; }
  std::size_t entries() const noexcept { return entries_.size(); }
  bool has_fine_filter() const noexcept { return has_fine_; }

  // The right ascensions outside which a cap accepts no plain position:
  // the cap's tangent meridians widened by kMarginDeg, as the grid
  // registers it (the proof above), for a scan to skip positions in the
  // cap's declination band without any trigonometry.  Every right
  // ascension when the cap comes near a pole, is wide, or is not plain.
  struct RaWindow {
    bool every = true;
    bool across_zero = false;  // [lo, 360] and [0, hi]
    double lo = 0, hi = 360;
    // Whether the right ascension of a plain position lies outside.
    bool excludes_plain(double ra) const noexcept {
      if (every) return false;
      const double a = wrap_ra(ra);
      return across_zero ? (a > hi && a < lo) : (a < lo || a > hi);
    }
  };
  static RaWindow ra_window(const QueryCap& cap);

  static double normalised_ra(double ra) noexcept;
  // ra itself in [0, 360), else ra - 360 floor(ra / 360) for
  // |ra| <= kMaxPlainRa: within 2e-10 of the exact remainder (one rounding
  // of a number below 10^6 before the exact subtraction), clamped into
  // [0, 360].  A true right ascension within that distance of 0 may land on
  // either side of 0; every cap that can accept it reaches across 0 by its
  // margin and is listed on both sides.
  static double wrap_ra(double ra) noexcept {
    if ((ra >= 0) & (ra < 360)) [[likely]]
      return ra;
    const double a = ra - 360.0 * std::floor(ra * (1.0 / 360.0));
    return a < 0 ? 0 : a;
  }

 private:
  // The rows and column ranges one cap is registered in, 28 bytes (rows
  // and columns are below kMaxFineCells): one per cap, read twice.
  struct Span {
    std::uint32_t row0, row1;
    std::uint32_t col0[2], col1[2];  // up to two ranges (a cap across ra 0)
    std::uint32_t ranges;
    std::size_t cells() const noexcept {
      std::size_t c = 0;
      for (std::uint32_t k = 0; k < ranges; ++k) c += std::size_t{col1[k]} - col0[k] + 1;
      return c * (std::size_t{row1} + 1 - row0);
    }
  };
  // Where a cap reaches, in degrees, worked out once per cap: whether it
  // may be anywhere, its declination range, whether it takes every column,
  // and otherwise its right-ascension range [a - half, a + half].
  // The flags come last: first, their byte stores were read back by the
  // 16-byte copy of the first half into the list of extents, a load that
  // cannot take its bytes from three narrow stores and waits for them to
  // retire (a fifth of the build of 10^5 caps).
  struct Extent {
    double dec_lo = -90, dec_hi = 90;
    double a = 0, half = 180;
    bool unreachable = false;  // no position's declination is within its rows
    bool anywhere = true;
    bool every_column = true;
  };
  static Extent dec_extent_of(const QueryCap& cap);
  static Extent extent_of(const QueryCap& cap);
  // The extent's right ascensions, wrapped into [0, 360): the one home of
  // the wrap for both the scan's window and the grid's columns.
  static RaWindow window_of(const Extent& e);
  // Rows of equal height from -90, columns of equal width from ra 0.
  struct Lattice {
    std::size_t rows = 0, cols = 0;
    double h = 0, w = 0, inv_h = 0, inv_w = 0;

    static Lattice with(std::size_t rows, std::size_t cols) noexcept;
    std::size_t row(double dec) const noexcept {
      const auto r = static_cast<std::size_t>((dec + 90) * inv_h);
      return r < rows ? r : rows - 1;
    }
    std::size_t col(double a) const noexcept {
      const auto c = static_cast<std::size_t>(a * inv_w);
      return c < cols ? c : cols - 1;
    }
    std::size_t cell(double ra, double dec) const noexcept { return row(dec) * cols + col(wrap_ra(ra)); }
    Span span_of(const Extent& e) const;
    template <class F>
    void for_each_cell(const Span& s, F&& f) const {
      for (std::size_t r = s.row0; r <= s.row1; ++r)
        for (std::uint32_t k = 0; k < s.ranges; ++k)
          for (std::size_t c = s.col0[k]; c <= s.col1[k]; ++c) f(r * cols + c, r, c);
    }
  };
  // Sized by the cells, so large and made afresh by every call.
  template <class T>
  using Array = ScratchVector<T>;

  static bool bit(const Array<std::uint64_t>& bits, std::size_t i) noexcept { return (bits[i >> 6] >> (i & 63)) & 1; }

  Lattice coarse_, fine_;
  bool has_fine_ = false;
  Array<std::uint32_t> start_;      // cells + 1 offsets into entries_
  Array<std::uint32_t> entries_;    // region indices, per cell in registration order
  Array<std::uint8_t> covered_;     // per cell: some fills_cap region covers it; empty: none does
  Array<std::uint64_t> occupied_;   // per cell, one bit: listed or covered
  Array<std::uint64_t> fine_bits_;  // per fine cell, one bit: some cap registered
};

}  // namespace capsift::regions
