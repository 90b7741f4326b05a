// Direction of the vector sum of sky positions.
//
// Contract
//   * Inputs and result in degrees.  Result ra in [0, 360] (a sum pointing a
//     hair below ra 0 comes back as 360.0, never folded to 0), dec in
//     [-90, 90].
//   * Precondition: ras.size() == decs.size(); otherwise fail_internal with
//     the three-line text
//       "assertion `left == right` failed\n  left: N\n right: M"
//     before anything is computed.
//   * Each position contributes unit_vector(ra, dec) (bit-identical to the
//     tree's vectors), summed in input order from +0.0.  The sum is
//     normalised once, ra = atan2(y, x), dec = asin(z / |(x, y, z)|).
//   * No positions give (NaN, NaN); that is not a failure.  An exactly zero
//     vector sum gives NaN too.  Antipodal pairs rarely cancel exactly: the
//     poles (0, 90) + (0, -90) leave x = 2 cos(pi/2 rounded) ~ 1.2e-16 and
//     come back as (0, 0).  O(n).
#pragma once

#include <span>

#include "signal_check.hpp"

#include "unit_vector.hpp"

namespace capsift::trig {

SkyPoint spherical_mean(std::span<const double> ras, std::span<const double> decs,
                        const SignalCheck& check = SignalCheck::none());

}  // namespace capsift::trig
