/*
 * Turns indexed pairs of angles in degrees into approximate unit vectors, a block at a time. The
 * public function picks the lane width once per call, and one shared template then does the work
 * at that width. A change to the arithmetic here needs the same change in the scalar function,
 * which handles the leftovers.
 */
#include "approximate_vectors.hpp"

#include "spherical_trig/approximate_unit_vector.hpp"

namespace capsift::regions {
namespace {

// kLanes positions at a time, gathered by index; the rest one by one.
// Inlined into each width's function, so the compiler emits that width's
// instructions.
template <int kLanes>
[[gnu::always_inline]] inline void vectors_in_lanes(const double* ras, const double* decs, const std::uint32_t* index,
                                                    std::size_t count, trig::Vec3* out) noexcept {
  using Lanes = typename LaneTypes<kLanes>::Doubles;
  std::size_t j = 0;
  // With four lanes and a count of 7, one block fills out[0] to out[3]; 4 + 4 exceeds 7, so the
  // scalar loop does the last three.
  for (; j + kLanes <= count; j += kLanes) {
    Lanes ra, dec;
    for (int l = 0; l < kLanes; ++l) {
      ra[l] = ras[index[j + l]];
      dec[l] = decs[index[j + l]];
    }
    const auto a = trig::approximate_sincos(ra * trig::kDegToRad);
    const auto d = trig::approximate_sincos(dec * trig::kDegToRad);
    const Lanes x = d.cos * a.cos, y = d.cos * a.sin, z = d.sin;
    for (int l = 0; l < kLanes; ++l) out[j + l] = trig::Vec3{x[l], y[l], z[l]};
  }
  for (; j < count; ++j) out[j] = trig::approximate_unit_vector(ras[index[j]], decs[index[j]]);
}

#if CAPSIFT_WIDE_LANES
// Holds AVX2 instructions, so it may be called only once resolve() has chosen four lanes.
[[gnu::target("avx2")]] void vectors_in_four_lanes(const double* ras, const double* decs, const std::uint32_t* index,
                                                   std::size_t count, trig::Vec3* out) noexcept {
  vectors_in_lanes<4>(ras, decs, index, count, out);
}
#endif

}  // namespace

void approximate_unit_vectors(const double* ras, const double* decs, const std::uint32_t* index, std::size_t count,
                              trig::Vec3* out, LaneWidth width) noexcept {
#if CAPSIFT_WIDE_LANES
  if (resolve(width) == LaneWidth::kFour) return vectors_in_four_lanes(ras, decs, index, count, out);
#endif
  vectors_in_lanes<2>(ras, decs, index, count, out);
}

}  // namespace capsift::regions
