#include "region_grid.hpp"

#include <algorithm>
#include <cmath>

#include "spherical_trig/angular_separation.hpp"
#include "spherical_trig/unit_vector.hpp"

namespace capsift::regions {
namespace {

bool plain_centre(const trig::SkyPoint& c) {
  return c.dec >= -90 && c.dec <= 90 && c.ra >= -RegionGrid::kMaxPlainRa && c.ra <= RegionGrid::kMaxPlainRa;
}

// The largest grid side tried: beyond it a grid cannot separate caps.
constexpr double kLargestSideDeg = 45;

template <class Bits>
void set_bit(Bits& bits, std::size_t i) {
  bits[i >> 6] |= std::uint64_t{1} << (i & 63);
}

}  // namespace

double RegionGrid::normalised_ra(double ra) noexcept {
  double a = std::fmod(ra, 360.0);  // exact
  if (a < 0) a += 360.0;            // may round up to 360.0, which col() clamps
  return a;
}

RegionGrid::Lattice RegionGrid::Lattice::with(std::size_t rows, std::size_t cols) noexcept {
  Lattice l;
  l.rows = rows;
  l.cols = cols;
  l.h = 180.0 / static_cast<double>(rows);
  l.w = 360.0 / static_cast<double>(cols);
  l.inv_h = 1 / l.h;
  l.inv_w = 1 / l.w;
  return l;
}

// The cap's declination range, which needs no trigonometry; `anywhere` for
// centres that are not plain and for NaN or huge reaches.
RegionGrid::Extent RegionGrid::dec_extent_of(const QueryCap& cap) {
  Extent e;
  const double rho = cap.reach_deg + kMarginDeg;
  if (!plain_centre(cap.center) || !(rho < 360)) return e;  // NaN reach too: anywhere
  e.anywhere = false;
  e.dec_lo = cap.center.dec - rho;
  e.dec_hi = cap.center.dec + rho;
  return e;
}

RegionGrid::Extent RegionGrid::extent_of(const QueryCap& cap) {
  Extent e = dec_extent_of(cap);
  if (e.anywhere) return e;
  const double rho = cap.reach_deg + kMarginDeg;
  const double polar = 90 - kPolarDeg;
  if (e.dec_hi >= polar || e.dec_lo <= -polar || std::fabs(cap.center.dec) > 89) return e;  // every column
  // The cap's tangent meridians: |ra - ra_c| <= asin(sin rho / cos dec_c).
  // The ratio stays below sin(89.9 - |dec_c|) / cos(dec_c) < 1 here.
  const double ratio = std::sin(rho * trig::kDegToRad) / std::cos(cap.center.dec * trig::kDegToRad);
  e.half = std::asin(std::min(ratio, 1.0)) * trig::kRadToDeg + kMarginDeg;
  if (!(e.half < 180)) return e;
  e.every_column = false;
  e.a = normalised_ra(cap.center.ra);
  return e;
}

bool RegionGrid::may_reach(const QueryCap& cap, double lo, double hi) {
  const Extent e = dec_extent_of(cap);
  return e.anywhere || (e.dec_lo <= hi && e.dec_hi >= lo);
}

RegionGrid::Span RegionGrid::Lattice::span_of(const Extent& e) const {
  Span s{0, rows - 1, {0, 0}, {cols - 1, 0}, 1};
  if (e.unreachable) return Span{1, 0, {0, 0}, {0, 0}, 0};  // no cells
  if (e.anywhere) return s;
  s.row0 = row(std::max(e.dec_lo, -90.0));
  s.row1 = row(std::min(e.dec_hi, 90.0));
  if (e.every_column) return s;
  const double lo = e.a - e.half, hi = e.a + e.half;
  if (lo < 0) {
    s.col0[0] = col(lo + 360);
    s.col1[0] = cols - 1;
    s.col0[1] = 0;
    s.col1[1] = col(hi);
    s.ranges = 2;
  } else if (hi >= 360) {
    s.col0[0] = col(lo);
    s.col1[0] = cols - 1;
    s.col0[1] = 0;
    s.col1[1] = col(hi - 360);
    s.ranges = 2;
  } else {
    s.col0[0] = col(lo);
    s.col1[0] = col(hi);
  }
  if (s.ranges == 2 && s.col0[0] <= s.col1[1] + 1) {  // the two ranges meet: every column
    s.col0[0] = 0;
    s.col1[0] = cols - 1;
    s.ranges = 1;
  }
  return s;
}

std::optional<RegionGrid> RegionGrid::build(std::span<const QueryCap> caps, double side_deg, Limits limits) {
  RegionGrid g;
  std::vector<Extent> extents;
  extents.reserve(caps.size());
  for (const QueryCap& cap : caps) {
    Extent e = extent_of(cap);
    e.unreachable = !e.anywhere && (e.dec_lo > limits.dec_hi || e.dec_hi < limits.dec_lo);
    extents.push_back(e);
  }
  double side = std::isfinite(side_deg) && side_deg > 0 ? side_deg : kLargestSideDeg;
  std::size_t entries = 0;
  for (;;) {
    // Any side works: rows and columns are counted from it and clamped.
    g.coarse_ = Lattice::with(std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(180 / side))),
                              std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(360 / side))));
    const std::size_t cells = g.coarse_.rows * g.coarse_.cols;
    std::size_t total = 0;
    if (cells <= limits.max_cells) {
      for (const Extent& e : extents) {
        total += g.coarse_.span_of(e).cells();
        if (total > limits.max_entries) break;
      }
    }
    if (cells <= limits.max_cells && total <= limits.max_entries) {
      entries = total;
      break;
    }
    if (side >= kLargestSideDeg) return std::nullopt;
    side = std::min(2 * side, kLargestSideDeg);
  }
  // Costs measured per item on 10^6 positions (x86-64, one core): 1.5 ns a
  // cell, 4 ns an entry, 8 ns a position through the pass, 80 ns a region;
  // 16 fine marks of 2 ns per entry; about 50 ns a covered-cell check.
  const double n = limits.positions;
  const double e = static_cast<double>(entries);
  const bool fine = e * kFine * kFine * 2 <= n;
  const bool cover = e * 50 <= 5 * n;
  const double cells_d = static_cast<double>(g.coarse_.rows * g.coarse_.cols);
  const double estimate = 1.5 * cells_d + 4 * e + 8 * (std::isfinite(n) ? n : 0) +
                          80 * static_cast<double>(caps.size()) + (fine ? 32 * e : 0) + (cover ? 50 * e : 0);
  if (estimate > limits.alternative_ns) return std::nullopt;

  const Lattice& L = g.coarse_;
  const std::size_t cells = L.rows * L.cols;
  std::vector<Span> spans;
  spans.reserve(caps.size());
  for (const Extent& e : extents) spans.push_back(L.span_of(e));
  g.start_.assign(cells + 1, 0);
  for (const Span& s : spans)
    L.for_each_cell(s, [&](std::size_t cell, std::size_t, std::size_t) { ++g.start_[cell + 1]; });
  for (std::size_t i = 0; i < cells; ++i) g.start_[i + 1] += g.start_[i];
  g.entries_.resize(g.start_[cells]);
  g.covered_.assign(cells, 0);
  Array<std::uint32_t> fill(g.start_.begin(), g.start_.end() - 1);
  const double cell_radius = (L.h + L.w) / 2;
  for (std::size_t k = 0; k < caps.size(); ++k) {
    const QueryCap& cap = caps[k];
    // Covering needs a cap at least two cells across; smaller ones cover
    // too few cells to repay the checks.
    const bool may_cover = cover && cap.fills_cap && plain_centre(cap.center) && cap.reach_deg <= 180 &&
                           2 * cell_radius + kMarginDeg <= cap.reach_deg;
    L.for_each_cell(spans[k], [&](std::size_t cell, std::size_t r, std::size_t c) {
      g.entries_[fill[cell]++] = static_cast<std::uint32_t>(k);
      if (may_cover && !g.covered_[cell]) {
        const double dec = -90 + (static_cast<double>(r) + 0.5) * L.h;
        const double ra = (static_cast<double>(c) + 0.5) * L.w;
        const double s = trig::angular_separation(cap.center.ra, cap.center.dec, ra, dec);
        if (s + cell_radius + kMarginDeg <= cap.reach_deg) g.covered_[cell] = 1;
      }
    });
  }
  g.occupied_.assign((cells + 63) / 64, 0);
  for (std::size_t cell = 0; cell < cells; ++cell) {
    if (g.start_[cell + 1] != g.start_[cell] || g.covered_[cell]) set_bit(g.occupied_, cell);
  }

  // The fine filter: kFine^2 bits per cell, kFine^2 marks per entry, built
  // when the positions repay the marks (`fine`, above).
  const std::size_t fine_cells = cells * kFine * kFine;
  if (fine && fine_cells <= kMaxFineCells) {
    g.fine_ = Lattice::with(L.rows * kFine, L.cols * kFine);
    g.fine_bits_.assign((fine_cells + 63) / 64, 0);
    for (const Extent& e : extents) {
      g.fine_.for_each_cell(g.fine_.span_of(e),
                            [&](std::size_t cell, std::size_t, std::size_t) { set_bit(g.fine_bits_, cell); });
    }
    g.has_fine_ = true;
  }
  return g;
}

}  // namespace capsift::regions
