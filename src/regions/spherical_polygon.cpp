#include "spherical_polygon.hpp"

#include <bit>
#include <cmath>
#include <numbers>

#include "spherical_trig/angular_separation.hpp"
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

// Component of v orthogonal to P, scaled to unit length (P is a unit vector
// up to rounding; the projection uses it as given).
Vec3 tangent_direction(const Vec3& v, const Vec3& P) {
  const double d = (v.x * P.x + v.y * P.y) + v.z * P.z;
  const Vec3 a{v.x - d * P.x, v.y - d * P.y, v.z - d * P.z};
  const double l = std::sqrt((a.x * a.x + a.y * a.y) + a.z * a.z);
  return Vec3{a.x / l, a.y / l, a.z / l};
}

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
  p.ras_ = std::move(vertex_ras);
  p.decs_ = std::move(vertex_decs);
  return p;
}

bool SphericalPolygon::winding_inside(const Vec3& P) const {
  const std::size_t n = vertices_.size();
  double S = 0;
  for (std::size_t j = 0; j < n; ++j) {
    const Vec3 a = tangent_direction(vertices_[j], P);
    const Vec3 b = tangent_direction(vertices_[j + 1 == n ? 0 : j + 1], P);
    const Vec3 c{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    const double y = (c.x * P.x + c.y * P.y) + c.z * P.z;
    const double x = (a.x * b.x + a.y * b.y) + a.z * b.z;
    S += std::atan2(y, x);
  }
  return std::fabs(S) > std::numbers::pi;
}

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
