#include "unit_vector.hpp"

#include <algorithm>

namespace capsift::trig {

std::vector<Vec3> unit_vectors(std::span<const double> ras, std::span<const double> decs) {
  const std::size_t n = std::min(ras.size(), decs.size());
  std::vector<Vec3> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.push_back(unit_vector(ras[i], decs[i]));
  return out;
}

}  // namespace capsift::trig
