// The Python class Aperture: one SphericalAperture per instance.
#include "regions/python/region.hpp"
#include "regions/spherical_aperture.hpp"

namespace capsift::py {
namespace {

struct ApertureTraits {
  using Record = regions::SphericalAperture;
  static constexpr const char* kName = "Aperture";
  static constexpr CallDescription kNew =
      CallDescription::constructor(kName, {"ra_center", "dec_center", "radius_deg"}, 3);

  // Runs in tp_new before the instance is allocated, so a conversion that throws leaves no
  // half-built object to release.
  static Record construct(const Bound& b) {
    const double ra = number_argument(b, 0);
    const double dec = number_argument(b, 1);
    const double radius = number_argument(b, 2);
    return Record{{ra, dec}, radius};
  }
};

}  // namespace

// Hands out the cached pointer without adding a reference; a caller that wants to own one must
// take it.
PyTypeObject* aperture_type() { return RegionClass<ApertureTraits>::type(); }

}  // namespace capsift::py
