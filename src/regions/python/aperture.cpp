// The Python class Aperture: one SphericalAperture per instance.
#include "regions/python/region.hpp"
#include "regions/spherical_aperture.hpp"

namespace capsift::py {
namespace {

struct ApertureTraits {
  using Record = regions::SphericalAperture;
  static constexpr const char* kName = "Aperture";
  static constexpr const char* kQualifiedName = "builtins.Aperture";
  static constexpr const char* kDoc = "Aperture(ra_center, dec_center, radius_deg)\n--\n\n";
  static constexpr CallDescription kNew{"__new__", kName, {"ra_center", "dec_center", "radius_deg"}, 3};
  static constexpr CallDescription kIsInside{"is_inside", kName, {"ra_point", "dec_point"}, 2};
  static constexpr CallDescription kCheckPoints{"check_points", kName, {"ra_points", "dec_points"}, 2};

  static Record construct(const Bound& b) {
    const double ra = to_double(b[0], "ra_center");
    const double dec = to_double(b[1], "dec_center");
    const double radius = to_double(b[2], "radius_deg");
    return Record{{ra, dec}, radius};
  }
};

}  // namespace

PyTypeObject* aperture_type() { return RegionClass<ApertureTraits>::type(); }

}  // namespace capsift::py
