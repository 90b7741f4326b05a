// Static k-d tree over unit vectors: "which input positions lie within a
// squared chord t of q".
//
// Contract
//   * Items are the vectors handed to build(); item i has payload i (uint32).
//     size() is the number of input vectors n, including those left out, so
//     every payload is < size() and callers use size() as the mask length.
//   * Items with a non-finite component are left out at build time: they can
//     never satisfy squared_distance <= t, and keeping them out means they can
//     never disturb a bounding box either.
//   * for_each_within(q, t, visit) calls visit(index, point) exactly once per
//     item with squared_distance(point, q) <= t (closed boundary), where
//     `point` is the stored vector, bit-identical to the input.  The visited
//     set equals the brute-force set bit for bit; order is unspecified.
//     NaN in q or t visits nothing.
//   * find_idx_within checks the radius first (degrees, closed [0, 180], via
//     checked_chord_threshold, so it fails even on an empty tree), then
//     queries around unit_vector(center).  Results unsorted.
//   * Precondition: n < 2^32 (payloads are uint32); fail_internal otherwise.
//   * Memory: 24 bytes of coordinates + 4 bytes of permutation per item,
//     permuted in place inside the vector passed to build(), plus one 48-byte
//     box per node (about 3 bytes per item at 32 items per leaf).
//   * Build O(n log n), no allocation per node.  A query costs
//     O(log n + k) for k reported items on well-spread data.
//
// Layout: an implicit balanced tree.  Node 0 covers [0, m) of the m finite
// items; a node covering [b, e) has children 2k+1 over [b, mid) and 2k+2 over
// [mid, e) with mid = b + (e - b) / 2.  All leaves sit on one level L, the
// smallest with ceil(m / 2^L) <= 32; halving keeps every leaf within one
// item of m / 2^L, so leaves hold 17..32 items (or all m when m <= 32).
// Each node stores the tight box of the items it covers.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "signal_check.hpp"
#include "sky_positions.hpp"
#include "unit_vector.hpp"

namespace capsift::trig {

class PointTree {
 public:
  static constexpr std::size_t kBucketSize = 32;

  struct Box {
    Vec3 lo, hi;
  };

  PointTree() = default;

  // Polls `check` about every 2^16 items of work per tree level.
  static PointTree build(std::vector<Vec3> vectors, const SignalCheck& check = SignalCheck::none());

  std::size_t size() const noexcept { return size_; }

  template <class Visit>
  void for_each_within(const Vec3& q, double t, Visit&& visit) const;

 private:
  std::vector<Vec3> points_;        // permuted; finite items first
  std::vector<std::uint32_t> ids_;  // ids_[i] = input index of points_[i]
  std::vector<Box> boxes_;          // 2^(levels_+1) - 1 nodes, empty if m == 0
  std::size_t size_ = 0;            // n, all input vectors
  std::uint32_t finite_ = 0;        // m, the items in the tree
  std::uint32_t first_leaf_ = 0;    // 2^levels_ - 1
};

// The tree over the unit vectors of the positions that exist
// (positions.count() items).
PointTree build_kd_tree(SkyPositions positions, const SignalCheck& check = SignalCheck::none());

std::vector<std::uint64_t> find_idx_within(const PointTree& tree, SkyPoint center, double angular_separation_degrees);

// ---------------------------------------------------------------------------

template <class Visit>
void PointTree::for_each_within(const Vec3& q, double t, Visit&& visit) const {
  if (finite_ == 0) return;
  if (std::isnan(q.x) || std::isnan(q.y) || std::isnan(q.z) || std::isnan(t)) return;

  // Pruning is exact, not approximate.  For an item p in a box [lo, hi] and
  // any axis, lo <= p <= hi gives lo - q <= p - q <= hi - q exactly, and
  // round-to-nearest is monotone, so fl(p - q) lies in [fl(lo - q),
  // fl(hi - q)].  Squaring non-negative values and adding them left to right
  // is monotone too.  Hence, with the same operation order as
  // squared_distance:
  //   lower = (dx*dx + dy*dy) + dz*dz, dx = max(lo - q, q - hi, 0)
  //     never exceeds any item's computed distance: lower > t prunes safely;
  //   upper = (ux*ux + uy*uy) + uz*uz, ux = max(|lo - q|, |hi - q|)
  //     is never below any item's computed distance: upper <= t takes the
  //     whole node without testing each item.
  struct Frame {
    std::uint32_t node, begin, end;
  };
  // Stack depth.  Payloads are uint32, so m <= 2^32 - 1, and the leaf level
  // L (the smallest with ceil(m / 2^L) <= 32) is at most 27:
  // ceil((2^32 - 1) / 2^27) = 32.  Depth-first, popping an inner node on
  // level d < L leaves at most one pending sibling for each of levels 1..d
  // and pushes its two children, d + 2 <= L + 1 frames: 28.
  constexpr int kMaxLeafLevel = 27;
  static_assert(((std::uint64_t{0xFFFFFFFF} + (std::uint64_t{1} << kMaxLeafLevel) - 1) >> kMaxLeafLevel) <= kBucketSize,
                "the largest tree has its leaves deeper than kMaxLeafLevel");
  constexpr int kMaxFrames = kMaxLeafLevel + 1;
  Frame stack[kMaxFrames];
  int top = 0;
  stack[top++] = Frame{0, 0, finite_};
  const Vec3* const pts = points_.data();
  const std::uint32_t* const ids = ids_.data();
  const Box* const boxes = boxes_.data();

  while (top > 0) {
    const Frame f = stack[--top];
    const Box& b = boxes[f.node];

    const double lx = b.lo.x - q.x, hx = q.x - b.hi.x;
    const double ly = b.lo.y - q.y, hy = q.y - b.hi.y;
    const double lz = b.lo.z - q.z, hz = q.z - b.hi.z;
    const double dx = lx > hx ? (lx > 0 ? lx : 0.0) : (hx > 0 ? hx : 0.0);
    const double dy = ly > hy ? (ly > 0 ? ly : 0.0) : (hy > 0 ? hy : 0.0);
    const double dz = lz > hz ? (lz > 0 ? lz : 0.0) : (hz > 0 ? hz : 0.0);
    if ((dx * dx + dy * dy) + dz * dz > t) continue;

    // |lo - q| = |lx| and |hi - q| = |hx| (negation is exact).
    const double ux = std::fabs(lx) > std::fabs(hx) ? std::fabs(lx) : std::fabs(hx);
    const double uy = std::fabs(ly) > std::fabs(hy) ? std::fabs(ly) : std::fabs(hy);
    const double uz = std::fabs(lz) > std::fabs(hz) ? std::fabs(lz) : std::fabs(hz);
    if ((ux * ux + uy * uy) + uz * uz <= t) {
      for (std::uint32_t i = f.begin; i < f.end; ++i) visit(ids[i], pts[i]);
      continue;
    }

    if (f.node >= first_leaf_) {
      for (std::uint32_t i = f.begin; i < f.end; ++i)
        if (squared_distance(pts[i], q) <= t) visit(ids[i], pts[i]);
      continue;
    }

    const std::uint32_t mid = f.begin + (f.end - f.begin) / 2;
    stack[top++] = Frame{2 * f.node + 2, mid, f.end};
    stack[top++] = Frame{2 * f.node + 1, f.begin, mid};
  }
}

}  // namespace capsift::trig
