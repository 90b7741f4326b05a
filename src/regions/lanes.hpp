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

}  // namespace capsift::regions
