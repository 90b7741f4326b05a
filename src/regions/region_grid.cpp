#include "region_grid.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "spherical_trig/angular_separation.hpp"
#include "spherical_trig/unit_vector.hpp"

namespace capsift::regions {
namespace {

bool plain_centre(const trig::SkyPoint& c) {
  return c.dec >= -90 && c.dec <= 90 && c.ra >= -RegionGrid::kMaxPlainRa && c.ra <= RegionGrid::kMaxPlainRa;
}

// The largest grid side tried: beyond it a grid cannot separate caps.
constexpr double kLargestSideDeg = 45;

// Sets bits first to last (inclusive) a word at a time: a cap's fine
// cells in one row are a run of bits, mostly within one word, where a loop
// bit by bit ended after a count that changes from cap to cap.
template <class Bits>
void set_bits(Bits& bits, std::size_t first, std::size_t last) {
  const std::size_t w0 = first >> 6, w1 = last >> 6;
  const std::uint64_t from_first = ~std::uint64_t{0} << (first & 63);
  const std::uint64_t to_last = ~std::uint64_t{0} >> (63 - (last & 63));
  if (w0 == w1) [[likely]] {
    bits[w0] |= from_first & to_last;
    return;
  }
  bits[w0] |= from_first;
  for (std::size_t w = w0 + 1; w < w1; ++w) bits[w] = ~std::uint64_t{0};
  bits[w1] |= to_last;
}

}  // namespace

double RegionGrid::normalised_ra(double ra) noexcept {
  if (ra >= 0 && ra < 360) return ra;  // what fmod returns, -0.0 included
  double a = std::fmod(ra, 360.0);     // exact
  if (a < 0) a += 360.0;               // may round up to 360.0, which col() clamps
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
[[gnu::always_inline]] inline RegionGrid::Extent RegionGrid::dec_extent_of(const QueryCap& cap) {
  Extent e;
  const double rho = cap.reach_deg + kMarginDeg;
  if (!plain_centre(cap.center) || !(rho < 360)) return e;  // NaN reach too: anywhere
  e.anywhere = false;
  e.dec_lo = cap.center.dec - rho;
  e.dec_hi = cap.center.dec + rho;
  return e;
}

namespace {

// An upper bound of 1 / cos(d) for d in [0, 89] degrees: the secant at the
// upper end of d's bin of 0.1 degrees, raised by 1e-12 of itself.  The bin
// found from the rounded 10 d is one too low only when 10 d exceeds an
// integer by at most 10 d * 2^-53, i.e. when d lies at most 1e-14 degrees
// past the bin's upper end, where the secant has grown by under 1e-13 of
// itself (its logarithmic slope, tan d, is below 58).  The table is made
// once, with the library's cos (below 1 ulp from the exact).
double secant_bound(double abs_dec) {
  constexpr std::size_t kBins = 890;
  static const auto table = [] {
    std::array<double, kBins> t{};
    for (std::size_t i = 0; i < kBins; ++i)
      t[i] = 1 / std::cos(static_cast<double>(i + 1) * 0.1 * trig::kDegToRad) * (1 + 1e-12);
    return t;
  }();
  const auto i = static_cast<std::size_t>(abs_dec * 10);
  return table[i < kBins ? i : kBins - 1];
}

}  // namespace

[[gnu::always_inline]] inline RegionGrid::Extent RegionGrid::extent_of(const QueryCap& cap) {
  Extent e = dec_extent_of(cap);
  if (e.anywhere) return e;
  const double rho = cap.reach_deg + kMarginDeg;
  const double polar = 90 - kPolarDeg;
  if (e.dec_hi >= polar || e.dec_lo <= -polar || std::fabs(cap.center.dec) > 89) return e;  // every column
  // The cap's tangent meridians: |ra - ra_c| <= asin(sin rho / cos dec_c).
  // The ratio stays below sin(89.9 - |dec_c|) / cos(dec_c) < 1 here.
  const double r = rho * trig::kDegToRad;
  // Small caps, the many of a long list, skip the cos, the sin and the
  // asin.  With y = sin rho / cos dec_c <= u = rho / cos dec_c (sin x <= x)
  // and asin y = atan(y / sqrt(1 - y^2)) <= y / sqrt(1 - y^2), increasing
  // in y, the half-width is at most u / sqrt(1 - u^2), and that is at most
  // u (1 + u^2) while u^2 <= 0.6 ((1 + x)^2 (1 - x) >= 1 for x = u^2 up to
  // there).  u is bounded above by rho times a table's secant at the upper
  // end of dec_c's bin (secant_bound).  For u <= 1/16 the bound exceeds the
  // exact width by under 0.5% (u^2 / 3 + u^2 / 2 + rho^2 / 6), plus the
  // secant's growth over one bin (0.3% at 60 degrees, 1% at 80), a few
  // columns' worth at most; its rounding (a few ulps) is far below the
  // kMarginDeg added, as is that of the exact form.
  const double u_bound = r * secant_bound(std::fabs(cap.center.dec));
  double half;
  if (u_bound <= 1.0 / 16) {
    half = u_bound * (1 + u_bound * u_bound);
  } else {
    const double cos_dec = std::cos(cap.center.dec * trig::kDegToRad);
    half = std::asin(std::min(std::sin(r) / cos_dec, 1.0));
  }
  e.half = half * trig::kRadToDeg + kMarginDeg;
  if (!(e.half < 180)) return e;
  e.every_column = false;
  e.a = normalised_ra(cap.center.ra);
  return e;
}

std::size_t RegionGrid::filter_cell(double ra, double dec) const noexcept {
  return (has_fine_ ? fine_ : coarse_).cell(ra, dec);
}

namespace {

// What placing a position needs of a lattice, as the lanes hold it.
struct LanePlacement {
  double inv_h, inv_w;
  std::int32_t last_row, last_col, cols;
};

template <class Lattice>
LanePlacement placement(const Lattice& L) {
  return {L.inv_h, L.inv_w, static_cast<std::int32_t>(L.rows - 1), static_cast<std::int32_t>(L.cols - 1),
          static_cast<std::int32_t>(L.cols)};
}

// kLanes doubles and 32-bit cell numbers at a time (fewer than 2^25 fine
// cells), each group's cells handed to `group(j, cells)`; a group with a
// lane outside [0, 360) x [-90, 90], or NaN, goes to `one(j)` lane by lane,
// the plain code.  The row and column are the same product and truncation
// as Lattice::row() and col(), and the clamps the same comparisons, so each
// lane finds the same cell.  Inlined into each width's function, so the
// compiler emits that width's instructions.
template <int kLanes, class One, class Group>
[[gnu::always_inline]] inline void place_in_lanes(const double* ras, const double* decs, std::size_t count,
                                                  const LanePlacement& p, One&& one, Group&& group) {
  using Lanes = typename LaneTypes<kLanes>::Doubles;
  using Masks = typename LaneTypes<kLanes>::Masks;
  using Cells = typename LaneTypes<kLanes>::Ints;
  const Lanes zero = {};
  const Lanes south = zero - 90.0, north = zero + 90.0, ninety = north, turn = zero + 360.0;
  const Lanes inv_h = zero + p.inv_h, inv_w = zero + p.inv_w;
  const Cells none = {};
  const Cells last_row = none + p.last_row, last_col = none + p.last_col;
  std::size_t j = 0;
  for (; j + kLanes <= count; j += kLanes) {
    Lanes ra, dec;
    std::memcpy(&ra, ras + j, sizeof ra);
    std::memcpy(&dec, decs + j, sizeof dec);
    const Masks fast = (dec >= south) & (dec <= north) & (ra >= zero) & (ra < turn);
    if (!every_lane(fast)) [[unlikely]] {
      for (int l = 0; l < kLanes; ++l) one(j + l);
      continue;
    }
    Cells row = __builtin_convertvector((dec + ninety) * inv_h, Cells);
    Cells col = __builtin_convertvector(ra * inv_w, Cells);
    row = row < last_row ? row : last_row;
    col = col < last_col ? col : last_col;
    group(j, row * p.cols + col);
  }
  for (; j < count; ++j) one(j);
}

// Each group's cells, stored.
template <int kLanes>
struct StoreCells {
  std::uint32_t* cells;
  [[gnu::always_inline]] void operator()(std::size_t j, const typename LaneTypes<kLanes>::Ints& cell) const {
    std::memcpy(cells + j, &cell, sizeof cell);
  }
};

// The first pass in lanes: writes to `kept`, ascending, the indices of the
// positions that are not plain or whose filter cell's bit is set, and
// returns how many.  The count lives in this frame, in a register.
template <int kLanes, class Lattice>
[[gnu::always_inline]] inline std::size_t keep_in_lanes(const double* ras, const double* decs, std::size_t count,
                                                        const Lattice& L, const std::uint64_t* marks,
                                                        std::uint32_t* kept) {
  std::size_t k = 0;
  const auto marked = [&](std::size_t c) { return (marks[c >> 6] >> (c & 63)) & 1; };
  // Lanes outside [0, 360) x [-90, 90], one by one.
  const auto one = [&](std::size_t j) {
    kept[k] = static_cast<std::uint32_t>(j);
    k += RegionGrid::plain(ras[j], decs[j]) ? marked(L.cell(ras[j], decs[j])) : 1;
  };
  const auto group = [&](std::size_t j, const typename LaneTypes<kLanes>::Ints& cells) {
    for (int l = 0; l < kLanes; ++l) {
      kept[k] = static_cast<std::uint32_t>(j + l);
      k += marked(static_cast<std::uint32_t>(cells[l]));
    }
  };
  place_in_lanes<kLanes>(ras, decs, count, placement(L), one, group);
  return k;
}

#if CAPSIFT_WIDE_LANES
// Four lanes with AVX2, on the processors that have it (chosen at run time;
// the module is built for the baseline x86-64).
template <class One, class Group>
[[gnu::target("avx2")]] void in_four_lanes(const double* ras, const double* decs, std::size_t count,
                                           const LanePlacement& p, One&& one, Group&& group) {
  place_in_lanes<4>(ras, decs, count, p, one, group);
}

template <class Lattice>
[[gnu::target("avx2")]] std::size_t keep_in_four_lanes(const double* ras, const double* decs, std::size_t count,
                                                       const Lattice& L, const std::uint64_t* marks,
                                                       std::uint32_t* kept) {
  return keep_in_lanes<4>(ras, decs, count, L, marks, kept);
}
#endif

}  // namespace

void RegionGrid::filter_cells(const double* ras, const double* decs, std::size_t count, std::uint32_t* cells,
                              LaneWidth width) const noexcept {
  const Lattice& L = has_fine_ ? fine_ : coarse_;
  const auto one = [&](std::size_t j) {
    cells[j] = plain(ras[j], decs[j]) ? static_cast<std::uint32_t>(L.cell(ras[j], decs[j])) : kNotPlain;
  };
  const LanePlacement p = placement(L);
#if CAPSIFT_WIDE_LANES
  if (resolve(width) == LaneWidth::kFour) return in_four_lanes(ras, decs, count, p, one, StoreCells<4>{cells});
#endif
  place_in_lanes<2>(ras, decs, count, p, one, StoreCells<2>{cells});
}

std::size_t RegionGrid::keep_block(const double* ras, const double* decs, std::size_t count, std::uint32_t* kept,
                                   LaneWidth width) const noexcept {
  const Lattice& L = has_fine_ ? fine_ : coarse_;
  const std::uint64_t* marks = (has_fine_ ? fine_bits_ : occupied_).data();
#if CAPSIFT_WIDE_LANES
  if (resolve(width) == LaneWidth::kFour) return keep_in_four_lanes(ras, decs, count, L, marks, kept);
#endif
  return keep_in_lanes<2>(ras, decs, count, L, marks, kept);
}

std::pair<double, double> RegionGrid::plain_declination_range(const double* ras, const double* decs,
                                                              std::size_t n) noexcept {
  using Lanes = LaneTypes<2>::Doubles;
  using Masks = LaneTypes<2>::Masks;
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const Lanes south = {-90, -90}, north = {90, 90}, far_west = {-kMaxPlainRa, -kMaxPlainRa},
              far_east = {kMaxPlainRa, kMaxPlainRa}, up = {kInf, kInf}, down = {-kInf, -kInf};
  Lanes lo = up, hi = down;
  std::size_t i = 0;
  for (; i + 2 <= n; i += 2) {
    Lanes ra, dec;
    std::memcpy(&ra, ras + i, sizeof ra);
    std::memcpy(&dec, decs + i, sizeof dec);
    const Masks is_plain = (dec >= south) & (dec <= north) & (ra >= far_west) & (ra <= far_east);
    const Lanes low = is_plain ? dec : up, high = is_plain ? dec : down;
    lo = low < lo ? low : lo;
    hi = high > hi ? high : hi;
  }
  double dec_lo = std::min(lo[0], lo[1]), dec_hi = std::max(hi[0], hi[1]);
  if (i < n && plain(ras[i], decs[i])) {
    dec_lo = std::min(dec_lo, decs[i]);
    dec_hi = std::max(dec_hi, decs[i]);
  }
  if (dec_lo > dec_hi) return {90, -90};
  return {dec_lo, dec_hi};
}

[[gnu::always_inline]] inline RegionGrid::RaWindow RegionGrid::window_of(const Extent& e) {
  RaWindow w;
  if (e.anywhere || e.every_column) return w;
  w.every = false;
  w.lo = e.a - e.half;
  w.hi = e.a + e.half;
  if (w.lo < 0) {
    w.lo += 360;
    w.across_zero = true;
  } else if (w.hi >= 360) {
    w.hi -= 360;
    w.across_zero = true;
  }
  return w;
}

RegionGrid::RaWindow RegionGrid::ra_window(const QueryCap& cap) { return window_of(extent_of(cap)); }

bool RegionGrid::may_reach(const QueryCap& cap, double lo, double hi) {
  const Extent e = dec_extent_of(cap);
  return e.anywhere || (e.dec_lo <= hi && e.dec_hi >= lo);
}

[[gnu::always_inline]] inline RegionGrid::Span RegionGrid::Lattice::span_of(const Extent& e) const {
  const auto last_row = static_cast<std::uint32_t>(rows - 1), last_col = static_cast<std::uint32_t>(cols - 1);
  Span s{0, last_row, {0, 0}, {last_col, 0}, 1};
  if (e.unreachable) return Span{1, 0, {0, 0}, {0, 0}, 0};  // no cells
  if (e.anywhere) return s;
  s.row0 = static_cast<std::uint32_t>(row(std::max(e.dec_lo, -90.0)));
  s.row1 = static_cast<std::uint32_t>(row(std::min(e.dec_hi, 90.0)));
  const RaWindow w = window_of(e);
  if (w.every) return s;
  s.col0[0] = static_cast<std::uint32_t>(col(w.lo));
  if (w.across_zero) {
    s.col1[0] = last_col;
    s.col0[1] = 0;
    s.col1[1] = static_cast<std::uint32_t>(col(w.hi));
    s.ranges = 2;
  } else {
    s.col1[0] = static_cast<std::uint32_t>(col(w.hi));
  }
  if (s.ranges == 2 && s.col0[0] <= s.col1[1] + 1) {  // the two ranges meet: every column
    s.col0[0] = 0;
    s.col1[0] = last_col;
    s.ranges = 1;
  }
  return s;
}

namespace {

// Long lists of caps are registered in the order of their centres'
// declinations, in kDecBands bands of 0.176 degrees (stable, so by index
// within a band), caps whose centres are not plain last.  The
// registration's writes (cell counts, entries, fine bits) then follow the
// rows a few kilobytes at a time instead of landing anywhere in megabytes
// of offsets and bits: the grid of 10^5 caps of 0.01 degrees over 10^6
// positions took 0.8-0.9 of the time of list order to build (Zen 3, one
// core; those scattered writes had been half of it).  Lists shorter than
// RegionGrid::kSortFrom fit the caches either way and keep their order.
// So do lists whose caps are mostly wider than a cell (judged on up to
// 1,024 evenly spaced caps): each such cap shares its cells with many
// others, a position walks its cell's list until the first region that
// accepts it, and in declination order that list starts with the caps
// farthest south, which mostly do not (10^5 caps of 60 degrees over 10^3
// positions took 2.8 times as long).  A small cap shares its cells with
// few others, so for small caps the order costs nothing there.  And so do
// lists whose caps mostly cannot reach the positions' declinations, which
// are never registered.
constexpr std::size_t kDecBands = 1024;
constexpr std::size_t kOrderSamples = 1024;

// The caps' indices in registration order, empty for list order.
ScratchVector<std::uint32_t> registration_order(std::span<const QueryCap> caps, double side_deg,
                                                const RegionGrid::Limits& limits) {
  ScratchVector<std::uint32_t> order;
  if (caps.size() < RegionGrid::kSortFrom) return order;
  std::size_t small = 0;
  for (std::size_t k = 0; k < kOrderSamples; ++k) {
    const QueryCap& cap = caps[k * caps.size() / kOrderSamples];
    small += cap.reach_deg <= side_deg && RegionGrid::may_reach(cap, limits.dec_lo, limits.dec_hi);
  }
  if (2 * small < kOrderSamples) return order;
  std::vector<std::uint32_t> first(kDecBands + 2, 0);
  ScratchVector<std::uint16_t> band(caps.size());
  for (std::size_t k = 0; k < caps.size(); ++k) {
    const trig::SkyPoint& c = caps[k].center;
    const double b = (c.dec + 90) * (kDecBands / 180.0);
    band[k] = static_cast<std::uint16_t>(!plain_centre(c) ? kDecBands : b < kDecBands ? b : kDecBands - 1);
    ++first[band[k] + 1];
  }
  for (std::size_t b = 1; b < first.size(); ++b) first[b] += first[b - 1];
  order.resize(caps.size());
  for (std::size_t k = 0; k < caps.size(); ++k) order[first[band[k]]++] = static_cast<std::uint32_t>(k);
  return order;
}

}  // namespace

std::optional<RegionGrid> RegionGrid::build(std::span<const QueryCap> caps, double side_deg, Limits limits) {
  RegionGrid g;
  // The j-th cap registered is region index_of(j) of the list; the
  // extents and spans are kept in that order.  The caps are first copied
  // in that order: reading them scattered in the extents' loop measured
  // slower than the copy.
  const ScratchVector<std::uint32_t> order = registration_order(caps, side_deg, limits);
  const auto index_of = [&](std::size_t j) { return order.empty() ? static_cast<std::uint32_t>(j) : order[j]; };
  ScratchVector<QueryCap> sorted;
  if (!order.empty()) {
    sorted.reserve(caps.size());
    // The reads are scattered over the list (3.2 MB for 10^5 caps), so
    // each is fetched kAhead caps early.
    constexpr std::size_t kAhead = 16;
    for (std::size_t j = 0; j < order.size(); ++j) {
      if (j + kAhead < order.size()) __builtin_prefetch(&caps[order[j + kAhead]]);
      sorted.push_back(caps[order[j]]);
    }
  }
  const std::span<const QueryCap> registered = order.empty() ? caps : std::span<const QueryCap>(sorted);
  const std::size_t count = caps.size();
  ScratchVector<Extent> extents;
  extents.reserve(count);
  for (const QueryCap& cap : registered) {
    Extent e = extent_of(cap);
    e.unreachable = !e.anywhere && (e.dec_lo > limits.dec_hi || e.dec_hi < limits.dec_lo);
    extents.push_back(e);
  }
  double side = std::isfinite(side_deg) && side_deg > 0 ? side_deg : kLargestSideDeg;
  const std::size_t max_entries = std::min(limits.max_entries, kMaxEntries);
  std::size_t entries = 0;
  ScratchVector<Span> spans;  // of the lattice tried last: complete once it fits
  spans.reserve(count);
  for (;;) {
    // Any side works: rows and columns are counted from it and clamped.
    g.coarse_ = Lattice::with(std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(180 / side))),
                              std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(360 / side))));
    const std::size_t cells = g.coarse_.rows * g.coarse_.cols;
    std::size_t total = 0;
    spans.clear();
    const bool cells_fit = cells <= std::min(limits.max_cells, kMaxFineCells);
    if (cells_fit) {
      for (const Extent& e : extents) {
        spans.push_back(g.coarse_.span_of(e));
        total += spans.back().cells();
        if (total > max_entries) break;
      }
    }
    if (cells_fit && total <= max_entries) {
      entries = total;
      break;
    }
    if (side >= kLargestSideDeg) return std::nullopt;
    side = std::min(2 * side, kLargestSideDeg);
  }
  // Costs measured per item on 10^6 positions (x86-64, one core): 1.5 ns a
  // cell, 4 ns an entry, 8 ns a position through the pass, 80 ns a region;
  // 2 ns a fine mark and 1/64 ns a fine cell cleared; about 50 ns a
  // covered-cell check, and about 50 ns for each position kept by the first
  // pass (two sincos, a candidate test, the cache misses of a scattered
  // cell).
  const double n = limits.positions;
  const double e = static_cast<double>(entries);
  const double cells_d = static_cast<double>(g.coarse_.rows * g.coarse_.cols);
  // The fine filter pays when the positions it turns away (the share of
  // coarse cells occupied, at most entries / cells, less the share of fine
  // cells marked) cost more than its marks.  A cap marks about
  // (extent / fine side + 1) cells on each axis.
  const std::size_t fine_cells = g.coarse_.rows * g.coarse_.cols * kFine * kFine;
  bool fine = fine_cells <= kMaxFineCells;
  double fine_cost = 0;
  if (fine && std::isfinite(n)) {
    const Lattice f = Lattice::with(g.coarse_.rows * kFine, g.coarse_.cols * kFine);
    double marks = 0;
    for (const Extent& x : extents) {
      if (x.unreachable) continue;
      const double rows = x.anywhere ? f.rows : std::min((x.dec_hi - x.dec_lo) * f.inv_h + 2, double(f.rows));
      const double cols = x.anywhere || x.every_column ? f.cols : std::min(2 * x.half * f.inv_w + 2, double(f.cols));
      marks += rows * cols;
    }
    const double fine_d = static_cast<double>(fine_cells);
    fine_cost = 2 * marks + fine_d / 64;
    const double turned_away = std::min(1.0, e / cells_d) - std::min(1.0, marks / fine_d);
    fine = fine_cost < 50 * n * turned_away;
  }
  const bool cover = e * 50 <= 5 * n;
  const double estimate = 1.5 * cells_d + 4 * e + 8 * (std::isfinite(n) ? n : 0) + 80 * static_cast<double>(count) +
                          (fine ? fine_cost : 0) + (cover ? 50 * e : 0);
  if (estimate > limits.alternative_ns) return std::nullopt;

  const Lattice& L = g.coarse_;
  const std::size_t cells = L.rows * L.cols;
  // Offsets without a second array: start_[c] counts the cell's entries,
  // becomes the end of its range by the running sum, and is moved down to
  // its beginning as the caps are written in reverse order, which leaves
  // each cell's region indices in registration order.
  // The occupancy bits come from the counts in the same sweep, a word of 64
  // cells at a time: a covered cell is one of its cap's own cells, so it
  // is listed too.
  g.start_.assign(cells + 1, 0);
  for (const Span& s : spans) L.for_each_cell(s, [&](std::size_t cell, std::size_t, std::size_t) { ++g.start_[cell]; });
  g.occupied_.assign((cells + 63) / 64, 0);
  std::uint32_t sum = 0;
  for (std::size_t word = 0; word < g.occupied_.size(); ++word) {
    std::uint64_t bits = 0;
    const std::size_t end = std::min(cells, 64 * word + 64);
    for (std::size_t cell = 64 * word; cell < end; ++cell) {
      bits |= std::uint64_t{g.start_[cell] != 0} << (cell & 63);
      sum += g.start_[cell];
      g.start_[cell] = sum;
    }
    g.occupied_[word] = bits;
  }
  g.start_[cells] = sum;
  g.entries_.resize(sum);
  // Covered cells only where covering pays (`cover`, above) and some cap
  // may cover a cell; the flags are dropped again if none did.  Otherwise
  // covered() answers false without memory, and the union reads no flag
  // for its kept positions (none of 1,000 caps of 0.5 degrees, on cells of
  // 0.51, covers a cell).
  const double cell_radius = (L.h + L.w) / 2;
  // Covering needs a cap at least two cells across; smaller ones cover too
  // few cells to repay the checks.
  const auto may_cover = [&](const QueryCap& cap) {
    return cover && cap.fills_cap && plain_centre(cap.center) && cap.reach_deg <= 180 &&
           2 * cell_radius + kMarginDeg <= cap.reach_deg;
  };
  if (std::any_of(registered.begin(), registered.end(), may_cover)) g.covered_.assign(cells, 0);
  bool any_covered = false;
  for (std::size_t j = count; j-- > 0;) {
    const std::uint32_t k = index_of(j);
    const QueryCap& cap = registered[j];
    const bool covers = !g.covered_.empty() && may_cover(cap);
    L.for_each_cell(spans[j], [&](std::size_t cell, std::size_t r, std::size_t c) {
      g.entries_[--g.start_[cell]] = k;
      if (covers && !g.covered_[cell]) {
        const double dec = -90 + (static_cast<double>(r) + 0.5) * L.h;
        const double ra = (static_cast<double>(c) + 0.5) * L.w;
        const double s = trig::angular_separation(cap.center.ra, cap.center.dec, ra, dec);
        if (s + cell_radius + kMarginDeg <= cap.reach_deg) g.covered_[cell] = any_covered = true;
      }
    });
  }
  if (!any_covered) g.covered_ = {};

  // The fine filter: kFine^2 bits per cell, each cap marking the fine cells
  // of its own span, built when the positions repay the marks (`fine`,
  // above).
  if (fine) {
    g.fine_ = Lattice::with(L.rows * kFine, L.cols * kFine);
    g.fine_bits_.assign((fine_cells + 63) / 64, 0);
    for (const Extent& e : extents) {
      const Span s = g.fine_.span_of(e);
      for (std::size_t r = s.row0; r <= s.row1; ++r)
        for (std::uint32_t k = 0; k < s.ranges; ++k)
          set_bits(g.fine_bits_, r * g.fine_.cols + s.col0[k], r * g.fine_.cols + s.col1[k]);
    }
    g.has_fine_ = true;
  }
  return g;
}

}  // namespace capsift::regions
