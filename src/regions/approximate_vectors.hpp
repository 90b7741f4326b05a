// The approximate unit vectors of many positions at once, for the passes
// that judge most of the positions they keep from them.
//
// Contract
//   * approximate_unit_vectors(ras, decs, index, count, out) sets out[j] to
//     approximate_unit_vector(ras[index[j]], decs[index[j]]) for j < count,
//     bit for bit (the lanes run the same operations in the same order);
//     positions outside that function's range get unspecified vectors.
//   * Four lanes with AVX2 where the processor has it (LaneWidth::kBest),
//     two otherwise; a test may force either width.
//   * Why in lanes: each vector is two reductions and four polynomials, a
//     long chain of dependent operations, and a pass whose kept positions
//     mostly lie under wide caps spent a third of its time making them one
//     at a time (10^3 caps of 60 degrees over 10^6 positions).
#pragma once

#include <cstddef>
#include <cstdint>

#include "regions/lanes.hpp"
#include "spherical_trig/unit_vector.hpp"

namespace capsift::regions {

void approximate_unit_vectors(const double* ras, const double* decs, const std::uint32_t* index, std::size_t count,
                              trig::Vec3* out, LaneWidth width = LaneWidth::kBest) noexcept;

}  // namespace capsift::regions
