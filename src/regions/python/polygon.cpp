// The Python class Polygon: one SphericalPolygon per instance.
#include "regions/python/region.hpp"
#include "regions/spherical_polygon.hpp"

namespace capsift::py {
namespace {

struct PolygonTraits {
  using Record = regions::SphericalPolygon;
  static constexpr const char* kName = "Polygon";
  static constexpr CallDescription kNew = CallDescription::constructor(kName, {"ra_verticies", "dec_verticies"}, 2);

  static Record construct(const Bound& b) {
    // Both arguments become C++ vectors before make runs, so it is given no Python objects.
    std::vector<double> ras = numbers_argument(b, 0);
    std::vector<double> decs = numbers_argument(b, 1);
    // The vectors are passed as rvalues and must not be read afterwards; new_region then moves the
    // finished record into the instance.
    return Record::make(std::move(ras), std::move(decs), kSignalCheck);
  }
};

}  // namespace

PyTypeObject* polygon_type() { return RegionClass<PolygonTraits>::type(); }

}  // namespace capsift::py
