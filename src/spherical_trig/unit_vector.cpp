/*
 * Converts the positions to vectors in input order, reserving count() slots first so that
 * push_back never reallocates mid-loop.
 */
#include "unit_vector.hpp"

namespace capsift::trig {

std::vector<Vec3> unit_vectors(SkyPositions positions, const SignalCheck& check) {
  const std::size_t n = positions.count();
  std::vector<Vec3> out;
  out.reserve(n);
  PollCounter poll(check);
  for (std::size_t i = 0; i < n; ++i) {
    poll.tick();
    out.push_back(unit_vector(positions.ras[i], positions.decs[i]));
  }
  return out;
}

}  // namespace capsift::trig
