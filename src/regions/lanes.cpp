/*
 * Detects at run time whether kBest means four lanes.
 */
#include "lanes.hpp"

namespace capsift::regions {

bool wide_lanes_available() noexcept {
#if CAPSIFT_WIDE_LANES
  // Initialised once, even under concurrent first calls.
  static const bool wide = __builtin_cpu_supports("avx2");
  return wide;
#else
  return false;
#endif
}

}  // namespace capsift::regions
