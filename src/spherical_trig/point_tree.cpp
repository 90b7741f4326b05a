#include "point_tree.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "chord_threshold.hpp"
#include "failure.hpp"

namespace capsift::trig {
namespace {

[[noreturn, gnu::cold]] void fail_too_many_points(std::size_t n) {
  fail_internal("a point index holds at most 4294967295 positions, got " + std::to_string(n));
}

template <int Axis>
inline double coord(const Vec3& v) {
  if constexpr (Axis == 0)
    return v.x;
  else if constexpr (Axis == 1)
    return v.y;
  else
    return v.z;
}

// Coordinates and payloads live in two arrays that are permuted together.
struct Items {
  Vec3* pts;
  std::uint32_t* ids;

  void swap(std::ptrdiff_t i, std::ptrdiff_t j) const {
    std::swap(pts[i], pts[j]);
    std::swap(ids[i], ids[j]);
  }
};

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

// Rearranges [lo, hi) so that item k holds the value it would hold if the
// range were sorted on Axis, with nothing greater before it and nothing
// smaller after it.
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
void select_nth(const Items& it, std::ptrdiff_t lo, std::ptrdiff_t hi, std::ptrdiff_t k) {
  constexpr std::ptrdiff_t kMaxSample = 1024;
  double sample[kMaxSample];
  int budget = 8;
  for (std::ptrdiff_t m = hi - lo; m > 1; m >>= 1) budget += 2;
  while (hi - lo > 12) {
    if (--budget < 0) {
      heap_sort<Axis>(it, lo, hi);
      return;
    }
    const std::ptrdiff_t m = hi - lo;
    if (m >= 4096) {
      std::ptrdiff_t n_sample = 64;
      while (n_sample * n_sample < m && n_sample < kMaxSample) n_sample *= 2;
      const std::ptrdiff_t stride = m / n_sample;
      for (std::ptrdiff_t i = 0; i < n_sample; ++i) sample[i] = coord<Axis>(it.pts[lo + i * stride]);
      std::sort(sample, sample + n_sample);
      const double f = static_cast<double>(k - lo) / static_cast<double>(m);
      const double centre = f * static_cast<double>(n_sample);
      const double gap = 3.0 * std::sqrt(static_cast<double>(n_sample) * f * (1.0 - f)) + 2.0;
      const auto clamp = [&](double x) {
        return static_cast<std::ptrdiff_t>(std::clamp(x, 0.0, static_cast<double>(n_sample - 1)));
      };
      const double p1 = sample[clamp(centre - gap)];
      const double p2 = sample[clamp(centre + gap)];
      const std::ptrdiff_t a = partition<Axis>(it, lo, hi, [p1](double key) { return key < p1; });
      if (k < a) {
        hi = a;
        continue;
      }
      const std::ptrdiff_t b = partition<Axis>(it, a, hi, [p2](double key) { return key <= p2; });
      if (k >= b) {
        lo = b;
        continue;
      }
      lo = a;
      hi = b;
      if (p1 == p2) return;  // every key in [a, b) equals p1
      continue;
    }
    const double pivot = pick_pivot<Axis>(it, lo, hi);
    const std::ptrdiff_t p = partition<Axis>(it, lo, hi, [pivot](double key) { return key < pivot; });
    if (k < p) {
      hi = p;
      continue;
    }
    if (p - lo < (hi - lo) / 16) {
      // The pivot is the smallest key of [p, hi).
      const std::ptrdiff_t q = partition<Axis>(it, p, hi, [pivot](double key) { return key <= pivot; });
      if (k < q) return;
      lo = q;
    } else {
      lo = p;
    }
  }
  insertion_sort<Axis>(it, lo, hi);
}

PointTree::Box tight_box(const Vec3* pts, std::uint32_t b, std::uint32_t e) {
  PointTree::Box box{pts[b], pts[b]};
  for (std::uint32_t i = b + 1; i < e; ++i) {
    const Vec3& p = pts[i];
    box.lo.x = p.x < box.lo.x ? p.x : box.lo.x;
    box.lo.y = p.y < box.lo.y ? p.y : box.lo.y;
    box.lo.z = p.z < box.lo.z ? p.z : box.lo.z;
    box.hi.x = p.x > box.hi.x ? p.x : box.hi.x;
    box.hi.y = p.y > box.hi.y ? p.y : box.hi.y;
    box.hi.z = p.z > box.hi.z ? p.z : box.hi.z;
  }
  return box;
}

// Top-down: each node is split at its middle index on the widest axis of its
// cell (the root's tight box, clipped at every split value above it); the
// cell always contains the node's items, and using it saves a pass over the
// items per level.  Bottom-up afterwards: leaves get the tight box of their
// items, inner nodes the union of their children's boxes, which is exactly
// the tight box of the items they cover.
struct Builder {
  Items items;
  PointTree::Box* boxes;
  std::uint32_t first_leaf;

  void node(std::uint32_t k, std::uint32_t b, std::uint32_t e, PointTree::Box cell) {
    if (k >= first_leaf) {
      boxes[k] = tight_box(items.pts, b, e);
      return;
    }
    const double wx = cell.hi.x - cell.lo.x;
    const double wy = cell.hi.y - cell.lo.y;
    const double wz = cell.hi.z - cell.lo.z;
    const std::uint32_t mid = b + (e - b) / 2;
    PointTree::Box left = cell, right = cell;
    if (wx >= wy && wx >= wz) {
      select_nth<0>(items, b, e, mid);
      left.hi.x = right.lo.x = items.pts[mid].x;
    } else if (wy >= wz) {
      select_nth<1>(items, b, e, mid);
      left.hi.y = right.lo.y = items.pts[mid].y;
    } else {
      select_nth<2>(items, b, e, mid);
      left.hi.z = right.lo.z = items.pts[mid].z;
    }
    node(2 * k + 1, b, mid, left);
    node(2 * k + 2, mid, e, right);
    const PointTree::Box& l = boxes[2 * k + 1];
    const PointTree::Box& r = boxes[2 * k + 2];
    boxes[k] = PointTree::Box{Vec3{std::min(l.lo.x, r.lo.x), std::min(l.lo.y, r.lo.y), std::min(l.lo.z, r.lo.z)},
                              Vec3{std::max(l.hi.x, r.hi.x), std::max(l.hi.y, r.hi.y), std::max(l.hi.z, r.hi.z)}};
  }
};

}  // namespace

PointTree PointTree::build(std::vector<Vec3> vectors) {
  const std::size_t n = vectors.size();
  if (n > std::numeric_limits<std::uint32_t>::max()) fail_too_many_points(n);

  PointTree tree;
  tree.size_ = n;
  tree.points_ = std::move(vectors);
  tree.ids_.resize(n);
  for (std::size_t i = 0; i < n; ++i) tree.ids_[i] = static_cast<std::uint32_t>(i);

  // Finite items first (stable, so the finite order stays the input order).
  std::uint32_t m = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const Vec3& p = tree.points_[i];
    if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) {
      if (m != i) {
        std::swap(tree.points_[m], tree.points_[i]);
        std::swap(tree.ids_[m], tree.ids_[i]);
      }
      ++m;
    }
  }
  tree.finite_ = m;
  if (m == 0) return tree;

  int levels = 0;
  while (((std::uint64_t{m} + (std::uint64_t{1} << levels) - 1) >> levels) > kBucketSize) ++levels;
  tree.first_leaf_ = (std::uint32_t{1} << levels) - 1;
  tree.boxes_.resize((std::size_t{1} << (levels + 1)) - 1);
  Builder{Items{tree.points_.data(), tree.ids_.data()}, tree.boxes_.data(), tree.first_leaf_}.node(
      0, 0, m, tight_box(tree.points_.data(), 0, m));
  return tree;
}

PointTree build_kd_tree(std::span<const double> ras, std::span<const double> decs) {
  return PointTree::build(unit_vectors(ras, decs));
}

std::vector<std::uint64_t> find_idx_within(const PointTree& tree, SkyPoint center, double angular_separation_degrees) {
  const double t = checked_chord_threshold(angular_separation_degrees);
  const Vec3 q = unit_vector(center.ra, center.dec);
  std::vector<std::uint64_t> found;
  tree.for_each_within(q, t, [&](std::uint32_t index, const Vec3&) { found.push_back(index); });
  return found;
}

}  // namespace capsift::trig
