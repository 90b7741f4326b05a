#include "lib/batch.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "lib/call_frame.hpp"
#include "lib/errors.hpp"
#include "lib/sequences.hpp"
#include "regions/python/region.hpp"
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

// Whether per-region linear scans are cheaper than one tree.  Costs per
// position, measured on 10^6 positions (x86-64, glibc): the tree path costs
// about 105 ns whatever the number of regions (32 ns of unit vectors, 70 ns
// of build, a few microseconds per cap query); a linear scan costs about
// 8 ns per region for the declination-band test and for making and merging
// its mask, plus about 36 ns for each position inside the region's band (two
// sincos and the exact predicate).
// The fraction inside each band is measured on up to 1,024 evenly spaced
// declinations, so a catalogue crowded into the regions' band is charged
// what it costs.  Both paths give the same answer and the same first failure.
template <class Record>
bool prefer_linear_scan(const std::vector<Ref>& regions, std::span<const double> decs) {
  constexpr double kTreeNs = 105.0, kBandTestNs = 8.0, kInBandNs = 36.0;
  constexpr std::size_t kMaxRegions = 64;  // beyond this the tree always wins
  constexpr std::size_t kSamples = 1024;
  if (regions.size() <= 1) return true;
  if (regions.size() > kMaxRegions) return false;
  const std::size_t n = decs.size();
  const std::size_t samples = n < kSamples ? n : kSamples;
  double linear_ns = 0;
  for (const Ref& region : regions) {
    const regions::DeclinationBand band = record_of<Record>(region.get()).scan_band();
    std::size_t in_band = 0;
    for (std::size_t k = 0; k < samples; ++k) in_band += !band.surely_outside(decs[k * n / samples]);
    const double fraction = samples ? static_cast<double>(in_band) / static_cast<double>(samples) : 1.0;
    linear_ns += kBandTestNs + kInBandNs * fraction;
    if (linear_ns > kTreeNs) return false;
  }
  return true;
}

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

  if (prefer_linear_scan<Record>(regions, std::span<const double>(decs).first(std::min(ras.size(), decs.size())))) {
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
