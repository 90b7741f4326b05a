// Vector lanes for the passes that read every position: the compiler's
// vector types (GCC and Clang extensions), two lanes of doubles with the
// baseline instructions of the target (SSE2 on x86-64) or four with AVX2,
// chosen at run time where the processor has it.
//
// Contract
//   * Only comparisons, additions, multiplications and truncating
//     conversions run in lanes, each the same IEEE operation as its scalar
//     form, so every width gives the same answers bit for bit.  Callers that
//     offer both widths test both.
//   * The module is built for the baseline instruction set; a wide path is
//     compiled with a per-function target (CAPSIFT_WIDE_LANES is 1 where that
//     is available: x86-64 with GCC or Clang) and taken only when
//     wide_lanes_available().
#pragma once

#include <cstdint>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define CAPSIFT_WIDE_LANES 1
#include <immintrin.h>
#else
#define CAPSIFT_WIDE_LANES 0
#endif

namespace capsift::regions {

enum class LaneWidth { kBest, kTwo, kFour };

// Whether the processor runs the four-lane (AVX2) paths.
bool wide_lanes_available() noexcept;

// kBest resolved for this processor.
inline LaneWidth resolve(LaneWidth width) noexcept {
  if (width != LaneWidth::kBest) return width;
  return wide_lanes_available() ? LaneWidth::kFour : LaneWidth::kTwo;
}

template <int kLanes>
struct LaneTypes;
template <>
struct LaneTypes<2> {
  typedef double Doubles __attribute__((vector_size(16)));
  typedef std::int64_t Masks __attribute__((vector_size(16)));
  typedef std::int32_t Ints __attribute__((vector_size(8)));
};
template <>
struct LaneTypes<4> {
  typedef double Doubles __attribute__((vector_size(32)));
  typedef std::int64_t Masks __attribute__((vector_size(32)));
  typedef std::int32_t Ints __attribute__((vector_size(16)));
};

// The lanes' signs (a comparison's mask is all ones or all zeros per lane),
// one bit a lane, lane 0 lowest, and whether every or any lane is set.  A
// pass that tests each group of lanes moved every lane out and combined
// them (8 instructions for four lanes); movmskpd reads the signs at once:
// the grid's first pass took 0.91 of the time with it (0.95 with the two
// halves' SSE2 form).  The four-lane form is an AVX2 function, not forced
// inline: the passes of both widths are written once, as templates that
// are compiled for the baseline before they are inlined into the AVX2
// function of their width, and only there is the call inlined.
#if CAPSIFT_WIDE_LANES
[[gnu::always_inline]] inline unsigned lane_signs(LaneTypes<2>::Masks m) noexcept {
  return static_cast<unsigned>(_mm_movemask_pd(reinterpret_cast<__m128d>(m)));
}
[[gnu::target("avx2")]] inline unsigned lane_signs(LaneTypes<4>::Masks m) noexcept {
  return static_cast<unsigned>(_mm256_movemask_pd(reinterpret_cast<__m256d>(m)));
}
#else
[[gnu::always_inline]] inline unsigned lane_signs(LaneTypes<2>::Masks m) noexcept {
  return static_cast<unsigned>(m[0] < 0) | static_cast<unsigned>(m[1] < 0) << 1;
}
#endif
template <class Masks>
[[gnu::always_inline]] inline bool every_lane(Masks m) noexcept {
  return lane_signs(m) == (1u << sizeof m / sizeof m[0]) - 1;
}
template <class Masks>
[[gnu::always_inline]] inline bool any_lane(Masks m) noexcept {
  return lane_signs(m) != 0;
}

}  // namespace capsift::regions
