// Shared helpers for the core tests: failure capture, seeded sky samples and
// the brute-force reference for point queries.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "spherical_trig/failure.hpp"
#include "spherical_trig/sky_positions.hpp"
#include "spherical_trig/unit_vector.hpp"

namespace capsift::testing {

inline constexpr const char* kRadiusText = "assertion failed: (0...=180.).contains(&angular_separation_degrees)";

// The InternalError text thrown by f, or "<no failure>".
template <class F>
std::string failure_text(F&& f) {
  try {
    f();
  } catch (const InternalError& e) {
    return e.text();
  }
  return "<no failure>";
}

struct Sky {
  std::vector<double> ras, decs;
  std::size_t size() const { return ras.size(); }
  trig::SkyPositions positions() const { return {ras, decs}; }
  void add(double ra, double dec) {
    ras.push_back(ra);
    decs.push_back(dec);
  }
};

// Uniform on the sphere: ra uniform, dec = asin(uniform(-1, 1)).
inline void add_uniform(Sky& sky, std::size_t n, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (std::size_t i = 0; i < n; ++i) sky.add(360.0 * u(rng), std::asin(2.0 * u(rng) - 1.0) * trig::kRadToDeg);
}

inline Sky uniform_sky(std::size_t n, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  Sky sky;
  add_uniform(sky, n, rng);
  return sky;
}

// `clusters` tight groups (about `spread_deg` wide) at uniform centres.
inline Sky clustered_sky(std::size_t n, std::size_t clusters, double spread_deg, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  Sky centres;
  add_uniform(centres, clusters, rng);
  std::normal_distribution<double> g(0.0, spread_deg);
  std::uniform_int_distribution<std::size_t> pick(0, clusters - 1);
  Sky sky;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t c = pick(rng);
    const double dec = std::clamp(centres.decs[c] + g(rng), -90.0, 90.0);
    sky.add(centres.ras[c] + g(rng), dec);
  }
  return sky;
}

// n positions drawn from only `distinct` different ones.
inline Sky duplicated_sky(std::size_t n, std::size_t distinct, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  Sky base;
  add_uniform(base, distinct, rng);
  std::uniform_int_distribution<std::size_t> pick(0, distinct - 1);
  Sky sky;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t k = pick(rng);
    sky.add(base.ras[k], base.decs[k]);
  }
  return sky;
}

// Sorted indices i with squared_distance(unit_vector(i), q) <= t.
inline std::vector<std::uint64_t> brute_force_within(const Sky& sky, const trig::Vec3& q, double t) {
  std::vector<std::uint64_t> out;
  for (std::size_t i = 0; i < sky.size(); ++i)
    if (trig::squared_distance(trig::unit_vector(sky.ras[i], sky.decs[i]), q) <= t) out.push_back(i);
  return out;
}

inline std::vector<std::uint64_t> sorted(std::vector<std::uint64_t> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Distance in units in the last place between two finite doubles.
inline std::int64_t ulp_distance(double a, double b) {
  auto key = [](double x) {
    std::int64_t i;
    static_assert(sizeof i == sizeof x);
    __builtin_memcpy(&i, &x, sizeof x);
    return i < 0 ? std::int64_t{INT64_MIN} - i : i;
  };
  const std::int64_t d = key(a) - key(b);
  return d < 0 ? -d : d;
}

}  // namespace capsift::testing
