// What every sky region offers, and the pieces the regions share.
//
// Contract
//   * Mask: one byte per position, 0 or 1, in input order.
//   * A SphericalShape R answers, for positions in degrees:
//       r.is_inside(ra, dec) -> bool              one position, exact geometry
//       r.are_inside(positions) -> Mask           positions.count() flags, a scan
//       r.are_inside_tree(tree) -> Mask           tree.size() flags
//       r.add_to_union(tree, out, check)          ORs the tree's flags into out
//       r.scan_band() -> DeclinationBand          the declinations a scan skips
//       r.query_cap() -> QueryCap                 the cap outside which nothing is accepted
//       r.member_test() -> callable(Vec3) -> bool the predicate itself, radii checked
//       r.checked_test() -> that callable's type  the same with its radii checked, its
//                                                 centre's unit vector not yet computed
//                                                 unless test.ready
//       test.complete()                           computes it: member_test() is
//                                                 checked_test() then complete(), bit for bit
//       test.approximately(v) -> Decision         optional (JudgesApproximately): the
//                                                 predicate judged from an approximate
//                                                 unit vector, kInside or kOutside only
//                                                 where the exact vector's answer is the same;
//                                                 valid once the test is ready or
//                                                 approximate_centre(test) has run
//       r.test_work() -> size_t                   items one test counts for the signal check
//     The scan form, add_scan_to_union(r, positions, out, check), is written
//     once below over scan_band, member_test and test_work.
//     The scan and the tree forms give the same flags bit for bit: both
//     evaluate the same squared-chord predicate on the same unit vectors
//     with the same thresholds, and both check the region's radii before
//     looking at any position (so they fail even for zero positions).
//   * Both union forms set out[i] = 1 for every flagged position i and never
//     clears a flag.  out.size() may exceed the number of positions; only
//     indices below min(positions, out.size()) are ever written.  A tree
//     candidate index that breaks this fails internally before anything is
//     written for it.  Both forms poll `check` about every 2^16 positions
//     (or vertex tests, for a polygon).
//   Nothing is virtual: regions are plain values checked by the concept.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <type_traits>
#include <vector>

#include "regions/approximate_vectors.hpp"
#include "regions/column_allocator.hpp"
#include "regions/lanes.hpp"
#include "regions/region_grid.hpp"
#include "spherical_trig/approximate_unit_vector.hpp"
#include "spherical_trig/failure.hpp"
#include "spherical_trig/point_tree.hpp"
#include "spherical_trig/signal_check.hpp"
#include "spherical_trig/sky_positions.hpp"
#include "spherical_trig/unit_vector.hpp"

namespace capsift::regions {

// One flag per position; large, and made afresh by every call, so from the
// allocator of the call's temporaries.
using Mask = std::vector<std::uint8_t, ColumnAllocator<std::uint8_t>>;

struct DeclinationBand;

// What a test can tell from a position's approximate unit vector
// (approximate_unit_vector.hpp): surely not accepted, surely accepted, or
// left to the exact test on the exact vector.
enum class Decision { kOutside, kInside, kUndecided };

// The same near the threshold, by the threshold's own margin: out of line,
// so that the common case stays as small as it was without it.
[[gnu::noinline]] Decision approximately_within_near(double d, double t) noexcept;

// Whether the squared chord d of an approximate vector is surely within
// (kInside), surely beyond (kOutside) or too near (kUndecided) the closed
// threshold t that the exact squared chord is compared with.  The margin
// of every threshold, kApproximateSquaredChordError, decides most
// positions without a square root; the threshold's own margin, nearer.
// NaN is undecided.
inline Decision approximately_within(double d, double t) noexcept {
  constexpr double loose = trig::kApproximateSquaredChordError;
  if (d > t + loose) [[likely]]
    return Decision::kOutside;
  if (d <= t - loose) return Decision::kInside;
  return approximately_within_near(d, t);
}

// The tests that can judge a position from its approximate unit vector.
template <class Test>
concept JudgesApproximately = requires(const Test& t, const trig::Vec3& v) {
  { t.approximately(v) } -> std::same_as<Decision>;
};

// A plain position's unit vectors (RegionGrid::plain: |ra| <= 10^6, |dec|
// <= 90) for the tests of type Test.  Where Test judges approximately, the
// approximate vector is made at once and the exact one only when a test
// cannot decide from it: the two sincos of the exact vector are most of
// the cost of a position that reaches the exact tests, and most such
// positions lie well inside or outside every candidate.  Otherwise (a
// polygon, whose winding test needs the exact vector whatever its cap
// says) the exact vector is made at once.
template <class Test>
class PlainPositionVector {
 public:
  static_assert(trig::kMaxApproximateRaDeg >= RegionGrid::kMaxPlainRa);
  PlainPositionVector(double ra, double dec) noexcept : ra_(ra), dec_(dec) {
    if constexpr (JudgesApproximately<Test>)
      approximate_ = trig::approximate_unit_vector(ra, dec);
    else
      exact_ = trig::unit_vector(ra, dec);
  }
  // The same with the approximate vector made already (in lanes, for many
  // positions: approximate_vectors.hpp).
  PlainPositionVector(double ra, double dec, const trig::Vec3& approximate) noexcept
    requires JudgesApproximately<Test>
      : ra_(ra), dec_(dec), approximate_(approximate) {}
  // A test of the grid's may hold only its centre's approximate vector
  // (approximate_centre, below); it is completed here when the exact test
  // must decide.  A const test must be ready.
  template <class T>
    requires std::same_as<std::remove_const_t<T>, Test>
  bool accepted_by(T& test) noexcept(noexcept(test(trig::Vec3{}))) {
    if constexpr (JudgesApproximately<Test>) {
      const Decision d = test.approximately(approximate_);
      if (d != Decision::kUndecided) [[likely]]
        return d == Decision::kInside;
      if (!has_exact_) {
        exact_ = trig::unit_vector(ra_, dec_);
        has_exact_ = true;
      }
      if constexpr (!std::is_const_v<T>) {
        if (!test.ready) test.complete();
      }
    }
    return test(exact_);
  }

 private:
  double ra_, dec_;
  trig::Vec3 approximate_{}, exact_{};
  bool has_exact_ = false;
};

// Makes the q of a test that judges approximately at least its centre's
// approximate unit vector, which approximately() judges from as well as
// from the exact one (the error it allows covers both vectors), so that a
// test met only by positions it decides from their approximate vectors
// never needs the two sincos of its centre (of 10^5 caps of 0.01 degrees
// over 10^6 uniform positions, 30% are met, and 749 positions flagged).
// A centre beyond the approximate vector's range gets its exact vector.
template <class Test>
void approximate_centre(Test& test) noexcept {
  if (RegionGrid::plain(test.center.ra, test.center.dec)) {
    test.q = trig::approximate_unit_vector(test.center.ra, test.center.dec);
    test.approximated = true;
  } else {
    test.complete();
  }
}

// The whole many-position predicate: its radii checked, then the centre's
// vector computed.
template <class Shape>
auto completed_test(const Shape& shape) {
  auto test = shape.checked_test();
  test.complete();
  return test;
}

template <class R>
concept SphericalShape =
    requires(const R& r, double ra, double dec, trig::SkyPositions positions, const trig::PointTree& tree,
             std::span<std::uint8_t> out, const SignalCheck& check, decltype(r.member_test())& t) {
      { r.is_inside(ra, dec) } -> std::same_as<bool>;
      { r.are_inside(positions) } -> std::same_as<Mask>;
      { r.are_inside_tree(tree) } -> std::same_as<Mask>;
      { r.add_to_union(tree, out, check) } -> std::same_as<void>;
      { r.scan_band() } -> std::same_as<DeclinationBand>;
      { r.query_cap() } -> std::same_as<QueryCap>;
      { r.member_test()(trig::Vec3{}) } -> std::same_as<bool>;
      { t.complete() } -> std::same_as<void>;
      { t.ready } -> std::convertible_to<bool>;
      { r.checked_test() } -> std::same_as<decltype(r.member_test())>;
      { r.test_work() } -> std::same_as<std::size_t>;
    };

// Fails internally with "candidate index out of range: ..." unless
// index < limit.  The test is inline; the text is built on the failing
// branch, and the report names the caller's line.
[[noreturn, gnu::cold]] void fail_candidate_out_of_range(std::uint32_t index, std::size_t limit, SourceLocation where);

inline void check_candidate(std::uint32_t index, std::size_t limit, SourceLocation where = SourceLocation::current()) {
  if (index >= limit) [[unlikely]]
    fail_candidate_out_of_range(index, limit, where);
}

// The flag range a region may write for `tree`: min(tree.size(), out.size()).
inline std::size_t union_limit(const trig::PointTree& tree, std::span<std::uint8_t> out) {
  return tree.size() < out.size() ? tree.size() : out.size();
}

// Declination band outside which no position can lie within `reach_deg` of
// `center`, for the scan to skip without any trigonometry.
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
  static constexpr double kLargestReachDeg = 89;
  double lo = -std::numeric_limits<double>::infinity(), hi = std::numeric_limits<double>::infinity();
  bool active = false;

  DeclinationBand(trig::SkyPoint center, double reach_deg) {
    if (reach_deg >= 0 && reach_deg <= kLargestReachDeg && center.dec >= -90 && center.dec <= 90) {
      lo = center.dec - (reach_deg + kMarginDeg);
      hi = center.dec + (reach_deg + kMarginDeg);
      active = true;
    }
  }
  bool surely_outside(double dec) const noexcept {
    // Written without short-circuits, so that a scan tests it without
    // branching; NaN compares false everywhere and is never skipped.  An
    // inactive band has lo = -inf and hi = +inf.
    return ((dec >= -90) & (dec < lo)) | ((dec > hi) & (dec <= 90));
  }
};

// The first pass of a scan: writes to `kept`, ascending, the indices
// j < count with !band.surely_outside(decs[j]), and returns how many.
// Groups of eight declinations are first tested together in vector lanes
// (lanes.hpp), and only groups that may hold a kept one are tested one by
// one; 87% of the groups are skipped whole when 1.75% of the positions lie
// in the band.
std::size_t keep_in_band(const DeclinationBand& band, const double* decs, std::size_t count, std::uint32_t* kept,
                         LaneWidth width = LaneWidth::kBest) noexcept;

// The scan shared by every region: out[i] |= member(unit vector of position
// i) for the positions that exist, except that positions the band or the
// right-ascension window proves to be outside are left unexamined.  Each
// position in the band counts as `member_work` items towards the signal
// check (a polygon's vertex count).
// The caller checks its radii before calling, so a bad radius fails even for
// zero positions.
template <class Test>
void scan_into(trig::SkyPositions positions, const DeclinationBand& band, const RegionGrid::RaWindow& window,
               std::span<std::uint8_t> out, const SignalCheck& check, std::size_t member_work, const Test& member) {
  const std::size_t n = positions.count() < out.size() ? positions.count() : out.size();
  // Blocks of positions: a first pass keeps the indices the band does not
  // rule out (keep_in_band); a second skips those outside the
  // right-ascension window (99% of a 2 degree band at the equator for a
  // 1 degree cap) and runs the exact test on the rest.  Where the test
  // judges approximately, the plain positions within the window are
  // collected and given their approximate vectors in lanes first
  // (approximate_vectors.hpp), then judged.
  constexpr std::size_t kBlock = 2048, kPrefetch = 8, kVectors = 256;
  constexpr bool kApproximate = JudgesApproximately<Test>;
  std::uint32_t kept[kBlock];
  [[maybe_unused]] std::uint32_t near[kApproximate ? kBlock : 1];
  [[maybe_unused]] trig::Vec3 vectors[kApproximate ? kVectors : 1];  // 6 KB, a chunk of near at a time
  PollCounter poll(check);
  for (std::size_t begin = 0; begin < n; begin += kBlock) {
    const std::size_t count = n - begin < kBlock ? n - begin : kBlock;
    const double* ras = positions.ras.data() + begin;
    const double* decs = positions.decs.data() + begin;
    const std::size_t k = keep_in_band(band, decs, count, kept);
    poll.tick(count);
    std::size_t w = 0;
    // The first pass read only declinations: the right ascensions of the few
    // kept positions are fetched ahead, or each would wait on memory.
    for (std::size_t j = 0; j < k && j < kPrefetch; ++j) __builtin_prefetch(ras + kept[j]);
    for (std::size_t j = 0; j < k; ++j) {
      if (j + kPrefetch < k) __builtin_prefetch(ras + kept[j + kPrefetch]);
      poll.tick(member_work);
      const double ra = ras[kept[j]], dec = decs[kept[j]];
      if (!RegionGrid::plain(ra, dec)) {
        if (member(trig::unit_vector(ra, dec))) out[begin + kept[j]] = 1;
      } else if (!window.excludes_plain(ra)) {
        if constexpr (kApproximate)
          near[w++] = kept[j];
        else if (PlainPositionVector<Test>(ra, dec).accepted_by(member))
          out[begin + kept[j]] = 1;
      }
    }
    if constexpr (kApproximate) {
      for (std::size_t first = 0; first < w; first += kVectors) {
        const std::size_t chunk = w - first < kVectors ? w - first : kVectors;
        approximate_unit_vectors(ras, decs, near + first, chunk, vectors);
        for (std::size_t p = 0; p < chunk; ++p) {
          const std::uint32_t j = near[first + p];
          if (PlainPositionVector<Test>(ras[j], decs[j], vectors[p]).accepted_by(member)) out[begin + j] = 1;
        }
      }
    }
  }
}

// The scan form of every region, written once over its parts: ORs the
// region's flags for the positions into `out`.
template <class R>
void add_scan_to_union(const R& region, trig::SkyPositions positions, std::span<std::uint8_t> out,
                       const SignalCheck& check) {
  const auto member = region.member_test();  // checks the radii before anything else
  scan_into(positions, region.scan_band(), RegionGrid::ra_window(region.query_cap()), out, check, region.test_work(),
            member);
}

// The two mask-returning forms, written once over the union forms.
template <class R>
Mask mask_from_scan(const R& region, trig::SkyPositions positions) {
  Mask mask(positions.count(), 0);
  add_scan_to_union(region, positions, mask, SignalCheck::none());
  return mask;
}

template <class R>
Mask mask_from_tree(const R& region, const trig::PointTree& tree) {
  Mask mask(tree.size(), 0);
  region.add_to_union(tree, mask, SignalCheck::none());
  return mask;
}

}  // namespace capsift::regions
