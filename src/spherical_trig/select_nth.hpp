// In-place selection on one coordinate of unit vectors, as used by the
// point-tree build to split every node at its middle index.
//
// Contract
//   * select_nth<Axis>(items, lo, hi, k) rearranges items [lo, hi) of two
//     parallel arrays, coordinates items.pts and payloads items.ids, so that
//     item k holds the key it would hold if the range were sorted (the key
//     is component Axis of the point: 0 = x, 1 = y, 2 = z), no item in
//     [lo, k) has a greater key and no item in (k, hi) a smaller one.  Points
//     and ids are moved together, so the range stays a permutation of
//     (point, id) pairs.
//     Items outside [lo, hi) are not touched.
//   * Requires lo <= k < hi, or an empty range (left alone).  Keys must not
//     be NaN (the tree feeds finite items only).
//   * Deterministic: the same input gives the same permutation, so the tree
//     built from it answers bit for bit the same.
//   * Cost: O(m) expected for m = hi - lo, about 1.6 m key visits for a median
//     at m = 10^6; at most O(m log m) on any input.  No allocation: 8 KiB of
//     stack for the pivot sample.
//   * Fallback: pivots come from fixed positions, so some inputs make every
//     round peel off only a few items, which would cost O(m^2).  Halving
//     rounds would finish in log2(m); after 2 floor(log2 m) + 8 rounds (30 at
//     m = 4095, 40 at m = 10^5) the rest of the range is heapsorted instead,
//     O(m log m) in place.  select_nth returns true exactly when that
//     happened; the build ignores it, tests use it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "unit_vector.hpp"

namespace capsift::trig {

// Coordinates and payloads live in two arrays that are permuted together.
struct Items {
  Vec3* pts;
  std::uint32_t* ids;

  void swap(std::ptrdiff_t i, std::ptrdiff_t j) const {
    std::swap(pts[i], pts[j]);
    std::swap(ids[i], ids[j]);
  }
};

namespace detail {

template <int Axis>
inline double coord(const Vec3& v) {
  if constexpr (Axis == 0)
    return v.x;
  else if constexpr (Axis == 1)
    return v.y;
  else
    return v.z;
}

// Stable sort of [lo, hi) on Axis; finishes ranges of at most 12 items.
template <int Axis>
void insertion_sort(const Items& it, std::ptrdiff_t lo, std::ptrdiff_t hi) {
  for (std::ptrdiff_t i = lo + 1; i < hi; ++i) {
    const Vec3 p = it.pts[i];
    const std::uint32_t id = it.ids[i];
    std::ptrdiff_t j = i;
    for (; j > lo && coord<Axis>(p) < coord<Axis>(it.pts[j - 1]); --j) {
      it.pts[j] = it.pts[j - 1];
      it.ids[j] = it.ids[j - 1];
    }
    it.pts[j] = p;
    it.ids[j] = id;
  }
}

// Max-heap step over the `count` items starting at `base`: moves item `root`
// down until neither child has a greater key.
template <int Axis>
void sift_down(const Items& it, std::ptrdiff_t base, std::ptrdiff_t root, std::ptrdiff_t count) {
  for (;;) {
    std::ptrdiff_t child = 2 * root + 1;
    if (child >= count) return;
    if (child + 1 < count && coord<Axis>(it.pts[base + child]) < coord<Axis>(it.pts[base + child + 1])) ++child;
    if (!(coord<Axis>(it.pts[base + root]) < coord<Axis>(it.pts[base + child]))) return;
    it.swap(base + root, base + child);
    root = child;
  }
}

// Worst-case fallback for select_nth: heapsort of [lo, hi), O(m log m).
template <int Axis>
void heap_sort(const Items& it, std::ptrdiff_t lo, std::ptrdiff_t hi) {
  const std::ptrdiff_t count = hi - lo;
  for (std::ptrdiff_t r = count / 2 - 1; r >= 0; --r) sift_down<Axis>(it, lo, r, count);
  for (std::ptrdiff_t end = count - 1; end > 0; --end) {
    it.swap(lo, lo + end);
    sift_down<Axis>(it, lo, 0, end);
  }
}

inline double median3(double a, double b, double c) {
  if (b < a) std::swap(a, b);
  if (c < b) b = c < a ? a : c;
  return b;
}

// Pivot key for a range of fewer than 4096 items: the median of the first,
// middle and last keys, or for 512 items or more Tukey's ninther over nine
// keys m / 8 apart.
template <int Axis>
double pick_pivot(const Items& it, std::ptrdiff_t lo, std::ptrdiff_t hi) {
  const std::ptrdiff_t m = hi - lo;
  auto at = [&](std::ptrdiff_t i) { return coord<Axis>(it.pts[lo + i]); };
  if (m < 512) return median3(at(0), at(m / 2), at(m - 1));
  const std::ptrdiff_t s = m / 8;  // Tukey's ninther over nine spread items
  return median3(median3(at(0), at(s), at(2 * s)), median3(at(3 * s), at(4 * s), at(5 * s)),
                 median3(at(6 * s), at(7 * s), at(m - 1)));
}

// Moves the items whose key satisfies `left` to the front of [lo, hi) and
// returns the boundary.  Block partitioning: the misplaced items of a
// 64-item block at each end are found without branches and then swapped in
// pairs, so random keys cost no branch mispredictions.  What is left in the
// middle (under three blocks) is finished item by item.
template <int Axis, class Left>
std::ptrdiff_t partition(const Items& it, std::ptrdiff_t lo, std::ptrdiff_t hi, Left left) {
  constexpr int kBlock = 64;
  std::uint8_t off_l[kBlock], off_r[kBlock];
  int num_l = 0, num_r = 0, start_l = 0, start_r = 0;
  std::ptrdiff_t l = lo, r = hi - 1;  // unsettled items are [l, r]
  while (r - l + 1 > 2 * kBlock) {
    if (num_l == 0) {
      start_l = 0;
      for (int i = 0; i < kBlock; ++i) {
        off_l[num_l] = static_cast<std::uint8_t>(i);
        num_l += !left(coord<Axis>(it.pts[l + i]));
      }
    }
    if (num_r == 0) {
      start_r = 0;
      for (int i = 0; i < kBlock; ++i) {
        off_r[num_r] = static_cast<std::uint8_t>(i);
        num_r += left(coord<Axis>(it.pts[r - i]));
      }
    }
    const int num = num_l < num_r ? num_l : num_r;
    for (int j = 0; j < num; ++j) it.swap(l + off_l[start_l + j], r - off_r[start_r + j]);
    num_l -= num;
    num_r -= num;
    start_l += num;
    start_r += num;
    if (num_l == 0) l += kBlock;
    if (num_r == 0) r -= kBlock;
  }
  // [lo, l) all satisfy `left`, (r, hi) none do.  Finish with a branch-free
  // Lomuto pass: every item is rotated through slot p, which only advances
  // past items that go left.
  std::ptrdiff_t p = l;
  for (std::ptrdiff_t i = l; i <= r; ++i) {
    const Vec3 v = it.pts[i];
    const std::uint32_t id = it.ids[i];
    it.pts[i] = it.pts[p];
    it.ids[i] = it.ids[p];
    it.pts[p] = v;
    it.ids[p] = id;
    p += left(coord<Axis>(v));
  }
  return p;
}

}  // namespace detail

// Rearranges [lo, hi) so that item k holds the value it would hold if the
// range were sorted on Axis, with nothing greater before it and nothing
// smaller after it (see the contract above).  Returns true if the round
// budget ran out and the remaining range was heapsorted.
//
// Large ranges (m >= 4096): sort about sqrt(m) evenly spaced sample keys and
// take two of them, p1 and p2, about three standard deviations of the sample
// rank below and above k's rank.  One pass splits off "key < p1", a second
// pass over the rest splits off "key > p2"; k then almost always lies in the
// middle part, about 6 / sqrt(sqrt(m)) of the range (8% at m = 10^6).  So a
// median costs about 1.6 m key visits instead of the 2.5 m or more of a
// one-pivot quickselect.
//
// Small ranges: one pivot (median of three), "key < pivot"; when that leaves
// the lower side under 1/16 of the range (typical for runs of duplicates)
// the upper side is split again on "key <= pivot", and a k landing among the
// keys equal to the pivot is done.
//
// After 2 log2(m) + 8 rounds without converging the rest is heapsorted.
template <int Axis>
bool select_nth(const Items& it, std::ptrdiff_t lo, std::ptrdiff_t hi, std::ptrdiff_t k) {
  constexpr std::ptrdiff_t kMaxSample = 1024;
  double sample[kMaxSample];
  int budget = 8;
  for (std::ptrdiff_t m = hi - lo; m > 1; m >>= 1) budget += 2;
  while (hi - lo > 12) {
    if (--budget < 0) {
      detail::heap_sort<Axis>(it, lo, hi);
      return true;
    }
    const std::ptrdiff_t m = hi - lo;
    if (m >= 4096) {
      std::ptrdiff_t n_sample = 64;
      while (n_sample * n_sample < m && n_sample < kMaxSample) n_sample *= 2;
      const std::ptrdiff_t stride = m / n_sample;
      for (std::ptrdiff_t i = 0; i < n_sample; ++i) sample[i] = detail::coord<Axis>(it.pts[lo + i * stride]);
      std::sort(sample, sample + n_sample);
      const double f = static_cast<double>(k - lo) / static_cast<double>(m);
      const double centre = f * static_cast<double>(n_sample);
      const double gap = 3.0 * std::sqrt(static_cast<double>(n_sample) * f * (1.0 - f)) + 2.0;
      const auto clamp = [&](double x) {
        return static_cast<std::ptrdiff_t>(std::clamp(x, 0.0, static_cast<double>(n_sample - 1)));
      };
      const double p1 = sample[clamp(centre - gap)];
      const double p2 = sample[clamp(centre + gap)];
      const std::ptrdiff_t a = detail::partition<Axis>(it, lo, hi, [p1](double key) { return key < p1; });
      if (k < a) {
        hi = a;
        continue;
      }
      const std::ptrdiff_t b = detail::partition<Axis>(it, a, hi, [p2](double key) { return key <= p2; });
      if (k >= b) {
        lo = b;
        continue;
      }
      lo = a;
      hi = b;
      if (p1 == p2) return false;  // every key in [a, b) equals p1
      continue;
    }
    const double pivot = detail::pick_pivot<Axis>(it, lo, hi);
    const std::ptrdiff_t p = detail::partition<Axis>(it, lo, hi, [pivot](double key) { return key < pivot; });
    if (k < p) {
      hi = p;
      continue;
    }
    if (p - lo < (hi - lo) / 16) {
      // The pivot is the smallest key of [p, hi).
      const std::ptrdiff_t q = detail::partition<Axis>(it, p, hi, [pivot](double key) { return key <= pivot; });
      if (k < q) return false;
      lo = q;
    } else {
      lo = p;
    }
  }
  detail::insertion_sort<Axis>(it, lo, hi);
  return false;
}

}  // namespace capsift::trig
