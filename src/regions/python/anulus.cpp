// The Python class Anulus: one SphericalAnulus per instance.
#include "regions/python/region.hpp"
#include "regions/spherical_anulus.hpp"

namespace capsift::py {
namespace {

struct AnulusTraits {
  using Record = regions::SphericalAnulus;
  static constexpr const char* kName = "Anulus";
  static constexpr const char* kQualifiedName = "builtins.Anulus";
  static constexpr const char* kDoc = "Anulus(ra_center, dec_center, inner_radius, outer_radius)\n--\n\n";
  static constexpr CallDescription kNew{
      "__new__", kName, {"ra_center", "dec_center", "inner_radius", "outer_radius"}, 4};
  static constexpr CallDescription kIsInside{"is_inside", kName, {"ra_point", "dec_point"}, 2};
  static constexpr CallDescription kCheckPoints{"check_points", kName, {"ra_points", "dec_points"}, 2};

  static Record construct(const Bound& b) {
    const double ra = to_double(b[0], "ra_center");
    const double dec = to_double(b[1], "dec_center");
    const double inner = to_double(b[2], "inner_radius");
    const double outer = to_double(b[3], "outer_radius");
    return Record{{ra, dec}, inner, outer};
  }
};

}  // namespace

PyTypeObject* anulus_type() { return RegionClass<AnulusTraits>::type(); }

}  // namespace capsift::py
