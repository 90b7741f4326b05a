#include "lib/batch.hpp"

#include <cstdint>
#include <vector>

#include "lib/call_frame.hpp"
#include "lib/errors.hpp"
#include "lib/sequences.hpp"
#include "regions/py_region.hpp"
#include "regions/spherical_anulus.hpp"
#include "regions/spherical_aperture.hpp"
#include "regions/spherical_polygon.hpp"
#include "regions/spherical_shape.hpp"
#include "spherical_trig/point_tree.hpp"

namespace capsift::py {
namespace {

constexpr CallDescription kApertures{"apply_apertures", nullptr, {"ras", "decs", "apertures"}, 3};
constexpr CallDescription kAnnuli{"apply_annuli", nullptr, {"ras", "decs", "annuli"}, 3};
constexpr CallDescription kPolygons{"apply_polygons", nullptr, {"ras", "decs", "polygons"}, 3};

// Every argument is converted (and every region's class checked) before any
// geometry runs.  The result has one flag per element of `ras`; positions
// beyond len(decs) are never in the index and stay false.
template <class Record>
PyObject* apply_regions(const CallDescription& d, PyTypeObject* cls, PyObject* const* args, Py_ssize_t nargs,
                        PyObject* kwnames) {
  const Bound b = bind_fastcall(d, args, nargs, kwnames);
  const std::vector<double> ras = numbers_from_sequence(b[0], d.params[0]);
  const std::vector<double> decs = numbers_from_sequence(b[1], d.params[1]);
  const std::vector<Ref> regions = regions_from_sequence(b[2], cls, d.params[2]);

  const trig::PointTree tree = trig::build_kd_tree(ras, decs);
  std::vector<std::uint8_t> result(ras.size(), 0);
  regions::UnionScratch scratch;
  for (const Ref& region : regions) {
    record_of<Record>(region.get()).add_to_union(tree, ras, decs, result, scratch);
  }
  return list_from_mask(result);
}

}  // namespace

PyObject* apply_apertures(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
  return call_boundary([&] {
    return apply_regions<regions::SphericalAperture>(kApertures, aperture_type(), args, nargs, kwnames);
  });
}

PyObject* apply_annuli(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
  return call_boundary(
      [&] { return apply_regions<regions::SphericalAnulus>(kAnnuli, anulus_type(), args, nargs, kwnames); });
}

PyObject* apply_polygons(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
  return call_boundary(
      [&] { return apply_regions<regions::SphericalPolygon>(kPolygons, polygon_type(), args, nargs, kwnames); });
}

}  // namespace capsift::py
