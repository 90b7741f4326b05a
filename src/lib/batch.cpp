/*
 * Implements the batch calls as one template, apply_regions, instantiated once per region kind
 * with its record type, call description and Python type. A call binds its arguments, converts the
 * two coordinate columns and the region list, and asks the engine for a single mask, which becomes
 * the returned list. The method table ties each instantiation to its Python name and docstring.
 */
#include "lib/batch.hpp"

#include <cstddef>
#include <utility>
#include <vector>

#include "lib/call_frame.hpp"
#include "lib/errors.hpp"
#include "lib/sequences.hpp"
#include "regions/batch_engine.hpp"
#include "regions/python/region.hpp"

namespace capsift::py {
namespace {

// Namespace-scope constants, because apply_regions and kDocstring take the description by
// reference as a template argument.
constexpr CallDescription kApertures = CallDescription::function("apply_apertures", {"ras", "decs", "apertures"}, 3);
constexpr CallDescription kAnnuli = CallDescription::function("apply_annuli", {"ras", "decs", "annuli"}, 3);
constexpr CallDescription kPolygons = CallDescription::function("apply_polygons", {"ras", "decs", "polygons"}, 3);

// Every argument is converted (and every region's class checked) before any
// geometry runs; the engine then owns the decisions.
template <class Record, const CallDescription& D, PyTypeObject* (*Type)()>
PyObject* apply_regions(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
  return call_boundary([&]() -> PyObject* {
    const Bound b = bind_fastcall(D, args, nargs, kwnames);
    NumberColumn ras = column_argument(b, 0);
    NumberColumn decs = column_argument(b, 1);
    const RegionRefs objects = regions_argument(b, 2, Type());
    // These pointers borrow from the Python objects, so `objects` must stay alive until union_mask
    // returns.
    regions::ScratchVector<const Record*> records;
    records.reserve(objects.size());
    for (const Ref& object : objects) records.push_back(&record_of<Record>(object.get()));
    regions::SkyColumns columns(ras.take(), decs.take());
    const std::size_t flags = columns.positions().ras.size();
    return list_from_mask(regions::union_mask<Record>(records, columns, flags, kSignalCheck));
  });
}

template <class Record, const CallDescription& D, PyTypeObject* (*Type)()>
constexpr PyMethodDef method_def() {
  // The flags must match the signature of apply_regions, since the cast hides any mismatch from
  // the compiler.
  return {D.name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(apply_regions<Record, D, Type>)),
          METH_FASTCALL | METH_KEYWORDS, kDocstring<D>.data()};
}

PyMethodDef g_functions[] = {
    method_def<regions::SphericalAperture, kApertures, aperture_type>(),
    method_def<regions::SphericalAnulus, kAnnuli, anulus_type>(),
    method_def<regions::SphericalPolygon, kPolygons, polygon_type>(),
};

}  // namespace

// The table has no terminating null entry; the span's length is its only bound.
std::span<PyMethodDef> batch_functions() noexcept { return g_functions; }

}  // namespace capsift::py
