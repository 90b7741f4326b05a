#include "spherical_anulus.hpp"

#include <algorithm>

#include "spherical_trig/angular_separation.hpp"
#include "spherical_trig/chord_threshold.hpp"

namespace capsift::regions {
namespace {

using trig::Vec3;

// Squared-chord thresholds of the padded radii; has_inner is false when the
// padded inner radius is negative and nothing is to be removed.
struct RingThresholds {
  bool has_inner;
  double inner;
  double outer;
};

RingThresholds ring_thresholds(const SphericalAnulus& a) {
  const double ri = a.inner_radius - 0x1p-52;
  const double ro = a.outer_radius + 0x1p-51;
  RingThresholds r{false, 0.0, 0.0};
  if (!(ri < 0)) {
    r.has_inner = true;
    r.inner = trig::checked_chord_threshold(ri);
  }
  r.outer = trig::checked_chord_threshold(ro);
  return r;
}

// Returns the marks it set to zero however the query ends.
class MarkGuard {
 public:
  explicit MarkGuard(UnionScratch& s) : s_(s) {}
  MarkGuard(const MarkGuard&) = delete;
  MarkGuard& operator=(const MarkGuard&) = delete;
  ~MarkGuard() {
    for (const std::uint32_t i : s_.ids) s_.marks[i] = 0;
    s_.ids.clear();
  }

 private:
  UnionScratch& s_;
};

}  // namespace

bool SphericalAnulus::is_inside(double ra_point, double dec_point) const {
  const double s = trig::angular_separation(center.ra, center.dec, ra_point, dec_point);
  return inner_radius <= s && s <= outer_radius;
}

Mask SphericalAnulus::are_inside(std::span<const double> ras, std::span<const double> decs) const {
  const RingThresholds th = ring_thresholds(*this);
  const Vec3 q = trig::unit_vector(center.ra, center.dec);
  return scan_positions(ras, decs, scan_band(), [&](const Vec3& p) {
    const double d = trig::squared_distance(p, q);
    return d <= th.outer && !(th.has_inner && d <= th.inner);
  });
}

Mask SphericalAnulus::are_inside_tree(const trig::PointTree& tree, std::span<const double> ras,
                                      std::span<const double> decs) const {
  return mask_from_union(*this, tree, ras, decs);
}

void SphericalAnulus::add_to_union(const trig::PointTree& tree, std::span<const double>, std::span<const double>,
                                   std::span<std::uint8_t> out, UnionScratch& scratch) const {
  const RingThresholds th = ring_thresholds(*this);
  const Vec3 q = trig::unit_vector(center.ra, center.dec);
  const std::size_t limit = union_limit(tree, out);
  if (!th.has_inner) {
    tree.for_each_within(q, th.outer, [&](std::uint32_t i, const Vec3&) {
      check_candidate(i, limit);
      out[i] = 1;
    });
    return;
  }
  if (scratch.marks.size() < tree.size()) scratch.marks.resize(tree.size(), 0);
  scratch.ids.clear();
  MarkGuard guard(scratch);
  tree.for_each_within(q, th.inner, [&](std::uint32_t i, const Vec3&) {
    check_candidate(i, limit);
    scratch.marks[i] = 1;
    scratch.ids.push_back(i);
  });
  tree.for_each_within(q, th.outer, [&](std::uint32_t i, const Vec3&) {
    check_candidate(i, limit);
    if (!scratch.marks[i]) out[i] = 1;
  });
}

}  // namespace capsift::regions
