#include "point_tree.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "chord_threshold.hpp"
#include "failure.hpp"
#include "select_nth.hpp"

namespace capsift::trig {
namespace {

[[noreturn, gnu::cold]] void fail_too_many_points(std::size_t n) {
  fail_internal("a point index holds at most 4294967295 positions, got " + std::to_string(n));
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
  PollCounter& poll;  // each node charges its items: about one poll per 2^16 items per level

  void node(std::uint32_t k, std::uint32_t b, std::uint32_t e, PointTree::Box cell) {
    poll.tick(e - b);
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

PointTree PointTree::build(std::vector<Vec3> vectors, const SignalCheck& check) {
  const std::size_t n = vectors.size();
  if (n > std::numeric_limits<std::uint32_t>::max()) fail_too_many_points(n);

  PointTree tree;
  tree.size_ = n;
  tree.points_ = std::move(vectors);
  tree.ids_.resize(n);
  for (std::size_t i = 0; i < n; ++i) tree.ids_[i] = static_cast<std::uint32_t>(i);

  // Finite items first (stable, so the finite order stays the input order).
  PollCounter poll(check);
  std::uint32_t m = 0;
  for (std::size_t i = 0; i < n; ++i) {
    poll.tick();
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
  Builder{Items{tree.points_.data(), tree.ids_.data()}, tree.boxes_.data(), tree.first_leaf_, poll}.node(
      0, 0, m, tight_box(tree.points_.data(), 0, m));
  return tree;
}

PointTree build_kd_tree(SkyPositions positions, const SignalCheck& check) {
  return PointTree::build(unit_vectors(positions, check), check);
}

std::vector<std::uint64_t> find_idx_within(const PointTree& tree, SkyPoint center, double angular_separation_degrees) {
  const double t = checked_chord_threshold(angular_separation_degrees);
  const Vec3 q = unit_vector(center.ra, center.dec);
  std::vector<std::uint64_t> found;
  tree.for_each_within(q, t, [&](std::uint32_t index, const Vec3&) { found.push_back(index); });
  return found;
}

}  // namespace capsift::trig
