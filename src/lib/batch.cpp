#include "lib/batch.hpp"

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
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
#include "spherical_trig/unit_vector.hpp"

namespace capsift::py {
namespace {

constexpr CallDescription kApertures{"apply_apertures", nullptr, {"ras", "decs", "apertures"}, 3};
constexpr CallDescription kAnnuli{"apply_annuli", nullptr, {"ras", "decs", "annuli"}, 3};
constexpr CallDescription kPolygons{"apply_polygons", nullptr, {"ras", "decs", "polygons"}, 3};

// With at most this many regions, each region's own linear scan (unit vector
// and exact predicate per position) is cheaper than building the tree.  On
// 10^6 positions (float64 arrays, caps of 0.5 degrees): the tree path costs
// 102 ms whatever R (32 ms of unit vectors, 70 ms of build, 4 us per cap), a
// linear scan 35 ms per region, so R = 1 takes 35 ms instead of 104 and
// R = 2 70 ms instead of 104; at R = 3 the two are level.
constexpr std::size_t kLinearScanMaxRegions = 2;

// The aperture and the annulus answer from the tree alone (their add_to_union
// never reads ras or decs); the polygon takes the bounds of its candidate
// check from them.
template <class Record>
constexpr bool kReadsCoordinates = std::is_same_v<Record, regions::SphericalPolygon>;

// Every argument is converted (and every region's class checked) before any
// geometry runs.  The result has one flag per element of `ras`; positions
// beyond len(decs) are never in the index and stay false.
template <class Record>
PyObject* apply_regions(const CallDescription& d, PyTypeObject* cls, PyObject* const* args, Py_ssize_t nargs,
                        PyObject* kwnames) {
  const Bound b = bind_fastcall(d, args, nargs, kwnames);
  std::vector<double> ras = numbers_from_sequence(b[0], d.params[0]);
  std::vector<double> decs = numbers_from_sequence(b[1], d.params[1]);
  const std::vector<Ref> regions = regions_from_sequence(b[2], cls, d.params[2]);
  std::vector<std::uint8_t> result;

  if (regions.size() <= kLinearScanMaxRegions) {
    // Each region's linear form equals its tree form bit for bit, checks its
    // radii first (so it fails even for no positions), and regions run in
    // list order: the same answer and the same first failure.
    result.assign(ras.size(), 0);
    for (const Ref& region : regions) {
      const regions::Mask mask = record_of<Record>(region.get()).are_inside(ras, decs);
      for (std::size_t i = 0; i < mask.size(); ++i) result[i] |= mask[i];
    }
    return list_from_mask(result);
  }

  // The tree is PointTree::build over unit_vectors(ras, decs), as
  // build_kd_tree does it; done in two steps so that the aperture and the
  // annulus can release the converted coordinates (16 bytes per position)
  // before the tree's permutation and boxes are allocated.  On 10^6
  // positions that lowers the peak from 48 to 40 bytes per position.
  const std::size_t n_ras = ras.size();
  std::vector<trig::Vec3> vectors = trig::unit_vectors(ras, decs);
  if constexpr (!kReadsCoordinates<Record>) {
    std::vector<double>().swap(ras);
    std::vector<double>().swap(decs);
  }
  const trig::PointTree tree = trig::PointTree::build(std::move(vectors));
  result.assign(n_ras, 0);
  regions::UnionScratch scratch;
  for (const Ref& region : regions) {
    record_of<Record>(region.get()).add_to_union(tree, ras, decs, result, scratch);
  }
  return list_from_mask(result);
}

}  // namespace

PyObject* apply_apertures(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
  return call_boundary(
      [&] { return apply_regions<regions::SphericalAperture>(kApertures, aperture_type(), args, nargs, kwnames); });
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
