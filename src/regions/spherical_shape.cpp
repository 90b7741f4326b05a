#include "spherical_shape.hpp"

#include <string>

#include "spherical_trig/failure.hpp"

namespace capsift::regions {

void fail_candidate_out_of_range(std::uint32_t index, std::size_t limit, SourceLocation where) {
  fail_internal("candidate index out of range: " + std::to_string(index) + " is not below " + std::to_string(limit),
                where);
}

}  // namespace capsift::regions
