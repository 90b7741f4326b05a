// The Python class Anulus: one SphericalAnulus per instance.
#include "regions/python/region.hpp"
#include "regions/spherical_anulus.hpp"

namespace capsift::py {
namespace {

struct AnulusTraits {
  using Record = regions::SphericalAnulus;
  static constexpr const char* kName = "Anulus";
  static constexpr CallDescription kNew =
      CallDescription::constructor(kName, {"ra_center", "dec_center", "inner_radius", "outer_radius"}, 4);

  static Record construct(const Bound& b) {
    // Separate statements fix the conversion order to the parameter order, so a bad ra_center
    // stops the call before the radii are looked at.
    const double ra = number_argument(b, 0);
    const double dec = number_argument(b, 1);
    const double inner = number_argument(b, 2);
    const double outer = number_argument(b, 3);
    return Record{{ra, dec}, inner, outer};
  }
};

}  // namespace

// A failed creation throws and leaves the cached pointer null, so a later call tries again.
PyTypeObject* anulus_type() { return RegionClass<AnulusTraits>::type(); }

}  // namespace capsift::py
