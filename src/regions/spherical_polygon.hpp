// Spherical polygon: a ring of vertices joined by great-circle arcs.
//
// Contract
//   * Degrees throughout.  The caller's vertex arrays are kept unchanged
//     (vertex_ras(), vertex_decs()).  Either winding order describes the
//     same region: the smaller one the ring encloses.
//   * make(R, D):
//       center = spherical_mean(R, D)      (unequal lengths fail with its
//                                           assertion text)
//       no vertices                        fail: "required value was absent:
//                                           an empty ring of vertices has no
//                                           largest separation"
//       bounding_radius = max_k angular_separation(center, vertex k)
//                         + kBoundingMarginDeg,
//         the maximum taken under IEEE totalOrder, so one NaN separation
//         (sign clear) makes it NaN.
//       cap_radius = min(bounding_radius, 180) (NaN stays NaN);
//       cap_threshold = chord_threshold(cap_radius).
//     Vertex and centre unit vectors are precomputed with unit_vector, bit
//     identical to the tree's vectors.  O(n) time and memory.
//   * is_inside(P) = squared_distance(P, center_vector) <= cap_threshold &&
//     winding_inside(P).  The cap rejects the antipodal image that the
//     winding sum alone would accept, and is cheap, so it runs first.  A
//     point on a vertex gives NaN in the winding sum and is outside; NaN
//     anywhere gives false.  O(vertices).
//   * winding_inside(P): sum over edges of the signed angle, seen from P,
//     between the edge's endpoints projected onto the plane orthogonal to P;
//     inside when |sum| > pi.  Fixed evaluation order (see the .cpp).
//     1- and 2-vertex rings sum to 0: nothing is inside.  A filter with a
//     bounded arctangent answers first wherever its error provably cannot
//     change the answer (away from vertices and edges: nearly every
//     position); the rest take the sum itself.  The answers are those of
//     the sum alone (exact_winding_inside) bit for bit.
//   * Many-position forms query the cap through checked_chord_threshold(
//     cap_radius), which fails for a NaN bounding radius before any position
//     is looked at (a radius above 180 was already clamped: no failure);
//     each candidate is then tested with winding_inside on the vector stored
//     in the tree (bit-identical to unit_vector(ras[i], decs[i]), and already
//     inside the cap).  Candidates must index the tree and the output;
//     otherwise fail internally.  The scan is O(n * vertices); the tree form
//     O(log n + k * vertices).  Both poll their SignalCheck per 2^16 vertex
//     tests.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "regions/spherical_shape.hpp"

namespace capsift::regions {

class SphericalPolygon {
 public:
  // Every vertex lies at least this far inside the candidate cap.  The cap
  // filter compares a squared chord computed from rounded unit vectors with
  // a rounded threshold, each within about 1e-15 of its exact value (about
  // 1e-13 degrees); 0.01 degrees leaves room for that many times over, so no
  // vertex, and no point of an edge near one, is lost to the filter.
  static constexpr double kBoundingMarginDeg = 0.01;

  static SphericalPolygon make(std::vector<double> vertex_ras, std::vector<double> vertex_decs,
                               const SignalCheck& check = SignalCheck::none());

  const std::vector<double>& vertex_ras() const noexcept { return ras_; }
  const std::vector<double>& vertex_decs() const noexcept { return decs_; }
  trig::SkyPoint center() const noexcept { return center_; }
  double bounding_radius() const noexcept { return bounding_radius_; }
  // min(bounding_radius, 180): the radius of the cap actually queried.
  double cap_radius() const noexcept { return cap_radius_; }

  // `width` picks the filter's lanes (both give the same answers; the
  // tests run both).
  bool winding_inside(const trig::Vec3& P, LaneWidth width = LaneWidth::kBest) const;
  // The winding sum alone, every edge through atan2: what winding_inside
  // answers, without the filter that decides most positions before it.
  bool exact_winding_inside(const trig::Vec3& P) const;
  bool is_inside(const trig::Vec3& P) const;
  bool is_inside(double ra_point, double dec_point) const;

  // The many-position predicate: the cap test with the checked threshold,
  // then the winding test.
  struct Test {
    const SphericalPolygon* polygon;
    double t;
    static constexpr bool ready = true;  // the centre's unit vector is made with the polygon
    void complete() const noexcept {}
    bool operator()(const trig::Vec3& P) const {
      return trig::squared_distance(P, polygon->center_vector_) <= t && polygon->winding_inside(P);
    }
  };
  Test member_test() const { return completed_test(*this); }
  Test checked_test() const;
  std::size_t test_work() const noexcept { return vertices_.size(); }
  QueryCap query_cap() const { return QueryCap{center_, cap_radius_, false}; }

  DeclinationBand scan_band() const { return DeclinationBand(center_, cap_radius_); }
  Mask are_inside(trig::SkyPositions positions) const { return mask_from_scan(*this, positions); }
  Mask are_inside_tree(const trig::PointTree& tree) const { return mask_from_tree(*this, tree); }
  void add_to_union(const trig::PointTree& tree, std::span<std::uint8_t> out, const SignalCheck& check) const;

 private:
  SphericalPolygon() = default;

  std::vector<double> ras_, decs_;
  std::vector<trig::Vec3> vertices_;
  std::vector<double> edge_lanes_;  // the winding filter's edges, as make() lays them out
  static constexpr std::size_t kEdgeBlocks = 6, kWidestLanes = 4;
  trig::SkyPoint center_{};
  trig::Vec3 center_vector_{};
  double bounding_radius_ = 0;
  double cap_radius_ = 0;
  double cap_threshold_ = 0;
};

static_assert(SphericalShape<SphericalPolygon>);

}  // namespace capsift::regions
