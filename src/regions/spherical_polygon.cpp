#include "spherical_polygon.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include <span>

#include "spherical_trig/angular_separation.hpp"
#include "spherical_trig/approximate_atan2.hpp"
#include "spherical_trig/chord_threshold.hpp"
#include "spherical_trig/failure.hpp"
#include "spherical_trig/spherical_mean.hpp"

namespace capsift::regions {
namespace {

using trig::Vec3;

[[noreturn, gnu::cold]] void fail_empty_ring() {
  fail_internal(
      "required value was absent: an empty ring of vertices has no largest "
      "separation");
}

// IEEE 754 totalOrder as a signed integer key: -NaN < -inf < ... < -0 < +0
// < ... < +inf < +NaN.
std::int64_t total_order_key(double x) {
  const auto bits = std::bit_cast<std::int64_t>(x);
  return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}

// The winding sum's vector formulas, written once for one position
// (V = Vec3) and for lanes of edges (V = Triple of vector values), so the
// filter projects and multiplies exactly as the specified sum does.
template <class T>
struct Triple {
  T x, y, z;
};

template <class V>
[[gnu::always_inline]] inline auto dot(const V& a, const V& b) {
  return (a.x * b.x + a.y * b.y) + a.z * b.z;
}

// Component of v orthogonal to P (P is a unit vector up to rounding; the
// projection uses it as given).
template <class V>
[[gnu::always_inline]] inline V tangent_component(const V& v, const V& P) {
  const auto d = dot(v, P);
  return V{v.x - d * P.x, v.y - d * P.y, v.z - d * P.z};
}

// The arguments of the signed angle at P from a to b, for atan2: the
// triple product (a x b) . P and the dot product a . b.
template <class V>
struct AngleArguments {
  decltype(V::x) y, x;
};
template <class V>
[[gnu::always_inline]] inline AngleArguments<V> angle_arguments(const V& a, const V& b, const V& P) {
  const V c{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  return {dot(c, P), dot(a, b)};
}

// The component scaled to unit length.
Vec3 tangent_direction(const Vec3& v, const Vec3& P) {
  const Vec3 a = tangent_component(v, P);
  const double l = std::sqrt(dot(a, a));
  return Vec3{a.x / l, a.y / l, a.z / l};
}

// The signed angle at P from a to b, in the fixed order of the winding sum.
double edge_angle(const Vec3& a, const Vec3& b, const Vec3& P) {
  const auto [y, x] = angle_arguments(a, b, P);
  return std::atan2(y, x);
}

// The winding sum as specified: for each edge the endpoints' unit tangent
// directions at P, the signed angle between them by atan2, summed in ring
// order; inside when |sum| > pi.  Each vertex's direction is made once and
// serves both of its edges (the same function of the same inputs, so the
// same bits).
bool winding_sum_inside(std::span<const Vec3> V, const Vec3& P) {
  const std::size_t n = V.size();
  if (n == 0) return false;
  const Vec3 first = tangent_direction(V[0], P);
  Vec3 a = first;
  double S = 0;
  for (std::size_t j = 0; j < n; ++j) {
    const Vec3 b = j + 1 == n ? first : tangent_direction(V[j + 1], P);
    S += edge_angle(a, b, P);
    a = b;
  }
  return std::fabs(S) > std::numbers::pi;
}

// A filter that answers the winding test for most positions without atan2
// or the normalisations, and says when it cannot.
//
// In real arithmetic on the rounded vectors, the specified angle of an edge
// equals atan2((a x b) . P, a . b) for the unnormalised tangent components a
// and b (dividing both arguments by |a| |b| > 0 leaves atan2 unchanged), so
// the filter takes that form.  Let phi be that real angle.  Then:
//   * Distance from the vertices.  The filter goes on only where every
//     |a|^2 >= kMinTangentSquared = 1e-8: P is at least 1e-4 radians from
//     each vertex and its antipode.  A component is computed within about
//     4e-16 (unit inputs, a dot product and a multiply-subtract), so a's
//     direction is off by under 1e-11 radians, and so is each normalised
//     direction of the exact sum; with the triple and dot products and
//     atan2's own ulp, each form's edge angle is within 1e-10 of phi,
//     the filter's plus kApproximateAtan2Error = 2e-6.
//   * The branch of atan2.  An angle near +-pi may come out on either side
//     of the cut, which changes the sum by 2 pi.  The filter goes on only
//     where x >= 0 or |y| > kCut |x| with kCut = 1e-3, i.e. its angle is at
//     least atan(1e-3) - 2e-6 > 9.9e-4 radians from +-pi; phi is then at
//     least 9.9e-4 - 1e-10 from it, so the exact angle is on the same side
//     of the cut, and the two angles differ by under 2.1e-6.
//   * The sums.  Over n edges the two sums differ by under n * 2.1e-6 plus
//     the rounding of the two sums, each under n^2 * 1.2e-16 * pi; the
//     margin n * kEdgeMargin + n^2 * kRoundingMargin, with 1e-5 and 1e-15,
//     exceeds both.  So |S'| >= pi + margin gives |S| > pi, and
//     |S'| <= pi - margin gives |S| < pi, for the filter's sum S' and the
//     specified sum S.  Anything between, NaN included, is left to the
//     exact sum.  Past kMaxFilteredVertices (a margin of 1) the filter is
//     not tried.
// Away from the cut the real sum is 2 pi times an integer (the edge angles
// of a closed ring add up to whole turns), so positions whose |S'| falls
// within the margin of pi are in practice those the two guards send on
// already: near a vertex, or near an edge or its antipodal image.
enum class Winding { kOutside, kInside, kUndecided };

constexpr double kMinTangentSquared = 1e-8;
constexpr double kCut = 1e-3;
constexpr double kEdgeMargin = 1e-5, kRoundingMargin = 1e-15;
constexpr std::size_t kMaxFilteredVertices = 100000;

// The filter in lanes of edges: the ring's edges as laid out by
// SphericalPolygon::edge_lanes_, kLanes at a time, each lane projecting its
// edge's start and end by tangent_component (so every vertex is checked for
// its distance, as an end) and taking the angle's arguments as edge_angle
// does, the guards gathered as masks and the angles summed per lane
// (any order of the sum is within the margin's rounding term).  The padding
// edges, from vertex 0 to itself, add exactly 0 and trip no guard.
template <int kLanes>
[[gnu::always_inline]] inline Winding filtered_winding(const double* lanes, std::size_t n, std::size_t padded,
                                                       const Vec3& P) {
  using Doubles = typename LaneTypes<kLanes>::Doubles;
  using Masks = typename LaneTypes<kLanes>::Masks;
  if (n == 0 || n > kMaxFilteredVertices) return Winding::kUndecided;
  const Doubles zero = {};
  const Triple<Doubles> p{zero + P.x, zero + P.y, zero + P.z};
  Doubles S = zero;
  Masks bad = {};
  for (std::size_t j = 0; j < padded; j += kLanes) {
    Triple<Doubles> s, e;
    std::memcpy(&s.x, lanes + j, sizeof s.x);
    std::memcpy(&s.y, lanes + padded + j, sizeof s.y);
    std::memcpy(&s.z, lanes + 2 * padded + j, sizeof s.z);
    std::memcpy(&e.x, lanes + 3 * padded + j, sizeof e.x);
    std::memcpy(&e.y, lanes + 4 * padded + j, sizeof e.y);
    std::memcpy(&e.z, lanes + 5 * padded + j, sizeof e.z);
    const Triple<Doubles> a = tangent_component(s, p), b = tangent_component(e, p);
    bad |= ~(dot(b, b) >= kMinTangentSquared);  // NaN too
    const auto [y, x] = angle_arguments(a, b, p);
    bad |= (x < 0) & ((y < 0 ? -y : y) <= kCut * -x);
    S += trig::approximate_atan2(y, x);
  }
  if (any_lane(bad)) return Winding::kUndecided;
  double sum = 0;
  for (int l = 0; l < kLanes; ++l) sum += S[l];
  const double nd = static_cast<double>(n);
  const double margin = nd * kEdgeMargin + nd * nd * kRoundingMargin;
  const double a = std::fabs(sum);
  if (a >= std::numbers::pi + margin) return Winding::kInside;
  if (a <= std::numbers::pi - margin) return Winding::kOutside;
  return Winding::kUndecided;  // NaN too
}

#if CAPSIFT_WIDE_LANES
[[gnu::target("avx2")]] Winding filtered_winding_in_four(const double* lanes, std::size_t n, std::size_t padded,
                                                         const Vec3& P) {
  return filtered_winding<4>(lanes, n, padded, P);
}
#endif

}  // namespace

SphericalPolygon SphericalPolygon::make(std::vector<double> vertex_ras, std::vector<double> vertex_decs,
                                        const SignalCheck& check) {
  SphericalPolygon p;
  p.center_ = trig::spherical_mean(vertex_ras, vertex_decs, check);
  const std::size_t n = vertex_ras.size();
  if (n == 0) fail_empty_ring();

  double largest = 0;
  std::int64_t largest_key = 0;
  PollCounter poll(check);
  for (std::size_t k = 0; k < n; ++k) {
    poll.tick();
    const double s = trig::angular_separation(p.center_.ra, p.center_.dec, vertex_ras[k], vertex_decs[k]);
    const std::int64_t key = total_order_key(s);
    if (k == 0 || key > largest_key) {
      largest = s;
      largest_key = key;
    }
  }
  p.bounding_radius_ = largest + kBoundingMarginDeg;
  p.cap_radius_ = p.bounding_radius_ > 180 ? 180 : p.bounding_radius_;
  p.cap_threshold_ = trig::chord_threshold(p.cap_radius_);
  p.center_vector_ = trig::unit_vector(p.center_.ra, p.center_.dec);
  p.vertices_ = trig::unit_vectors({vertex_ras, vertex_decs}, check);
  // The filter's edges in lanes: kEdgeBlocks blocks (start x, y, z, end x,
  // y, z) of n edges padded to a multiple of the widest lanes with
  // zero-length edges at vertex 0.
  const std::size_t padded = (n + kWidestLanes - 1) / kWidestLanes * kWidestLanes;
  p.edge_lanes_.assign(kEdgeBlocks * padded, 0);
  for (std::size_t j = 0; j < padded; ++j) {
    const Vec3& s = j < n ? p.vertices_[j] : p.vertices_[0];
    const Vec3& e = j + 1 < n ? p.vertices_[j + 1] : p.vertices_[0];
    const double values[kEdgeBlocks] = {s.x, s.y, s.z, e.x, e.y, e.z};
    for (std::size_t b = 0; b < kEdgeBlocks; ++b) p.edge_lanes_[b * padded + j] = values[b];
  }
  p.ras_ = std::move(vertex_ras);
  p.decs_ = std::move(vertex_decs);
  return p;
}

bool SphericalPolygon::winding_inside(const Vec3& P, LaneWidth width) const {
  const std::size_t n = vertices_.size(), padded = edge_lanes_.size() / kEdgeBlocks;
#if CAPSIFT_WIDE_LANES
  const Winding w = resolve(width) == LaneWidth::kFour ? filtered_winding_in_four(edge_lanes_.data(), n, padded, P)
                                                       : filtered_winding<2>(edge_lanes_.data(), n, padded, P);
#else
  const Winding w = filtered_winding<2>(edge_lanes_.data(), n, padded, P);
#endif
  if (w != Winding::kUndecided) [[likely]]
    return w == Winding::kInside;
  return winding_sum_inside(vertices_, P);
}

bool SphericalPolygon::exact_winding_inside(const Vec3& P) const { return winding_sum_inside(vertices_, P); }

bool SphericalPolygon::is_inside(const Vec3& P) const {
  return trig::squared_distance(P, center_vector_) <= cap_threshold_ && winding_inside(P);
}

bool SphericalPolygon::is_inside(double ra_point, double dec_point) const {
  return is_inside(trig::unit_vector(ra_point, dec_point));
}

SphericalPolygon::Test SphericalPolygon::checked_test() const {
  // The same radius check as the tree form; when it passes, the threshold
  // is cap_threshold_, made from the same radius by the same function.
  if (!(0 <= cap_radius_ && cap_radius_ <= 180)) [[unlikely]]
    return Test{this, trig::checked_chord_threshold(cap_radius_)};  // fails
  return Test{this, cap_threshold_};
}

void SphericalPolygon::add_to_union(const trig::PointTree& tree, std::span<std::uint8_t> out,
                                    const SignalCheck& check) const {
  const Test test = member_test();
  const std::size_t limit = union_limit(tree, out);
  PollCounter poll(check);
  tree.for_each_within(center_vector_, test.t, [&](std::uint32_t i, const Vec3& P) {
    poll.tick(vertices_.size());
    check_candidate(i, limit);
    if (winding_inside(P)) out[i] = 1;
  });
}

}  // namespace capsift::regions
