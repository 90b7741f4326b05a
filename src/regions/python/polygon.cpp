// The Python class Polygon: one SphericalPolygon per instance.
#include "regions/python/region.hpp"
#include "regions/spherical_polygon.hpp"

namespace capsift::py {
namespace {

struct PolygonTraits {
  using Record = regions::SphericalPolygon;
  static constexpr const char* kName = "Polygon";
  static constexpr const char* kQualifiedName = "builtins.Polygon";
  static constexpr const char* kDoc = "Polygon(ra_verticies, dec_verticies)\n--\n\n";
  static constexpr CallDescription kNew{"__new__", kName, {"ra_verticies", "dec_verticies"}, 2};
  static constexpr CallDescription kIsInside{"is_inside", kName, {"ra_point", "dec_point"}, 2};
  static constexpr CallDescription kCheckPoints{"check_points", kName, {"ra_points", "dec_points"}, 2};

  static Record construct(const Bound& b) {
    std::vector<double> ras = numbers_from_sequence(b[0], "ra_verticies");
    std::vector<double> decs = numbers_from_sequence(b[1], "dec_verticies");
    return Record::make(std::move(ras), std::move(decs));
  }
};

}  // namespace

PyTypeObject* polygon_type() { return RegionClass<PolygonTraits>::type(); }

}  // namespace capsift::py
