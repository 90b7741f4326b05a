// _capsift_bench: the pieces of a capsift call, timed from C++, for the
// benchmark suite.  Built only with -DCAPSIFT_BUILD_BENCH=ON; the shipped
// module never contains it.
//
//   unit_vectors(ras, decs) -> None
//       The floor's core: one unit vector (two sincos pairs) per position,
//       into a fresh array, exactly as a capsift call computes them.
//   core_times(ras, decs, cra, cdec, radius, repeats) -> (vectors, build, query)
//       Best-of-`repeats` seconds of the three stages of the batch engine's
//       tree path, through the engine's own functions: unit vectors,
//       PointTree::build, and union_over_tree for the caps of radius
//       `radius` around every (cra[k], cdec[k]).
//
// Every argument is a 1-D C-contiguous buffer of doubles (array.array('d'),
// a float64 numpy array).
#include <Python.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "regions/batch_engine.hpp"
#include "spherical_trig/point_tree.hpp"
#include "spherical_trig/unit_vector.hpp"

namespace {

using namespace capsift;

// Owns one acquired buffer view.
class DoubleBuffer {
 public:
  DoubleBuffer() = default;
  DoubleBuffer(const DoubleBuffer&) = delete;
  DoubleBuffer& operator=(const DoubleBuffer&) = delete;
  ~DoubleBuffer() {
    if (held_) PyBuffer_Release(&view_);
  }

  // False with TypeError set unless `obj` is a contiguous 1-D 'd' buffer.
  bool acquire(PyObject* obj) {
    if (PyObject_GetBuffer(obj, &view_, PyBUF_C_CONTIGUOUS | PyBUF_FORMAT) < 0) return false;
    held_ = true;
    const char* f = view_.format ? view_.format : "B";
    if (f[0] == '@') ++f;
    if (view_.ndim != 1 || f[0] != 'd' || f[1] != '\0' || view_.itemsize != sizeof(double)) {
      PyErr_SetString(PyExc_TypeError, "expected a 1-D contiguous buffer of doubles");
      return false;
    }
    return true;
  }

  std::span<const double> span() const {
    return {static_cast<const double*>(view_.buf), static_cast<std::size_t>(view_.shape[0])};
  }

 private:
  Py_buffer view_{};
  bool held_ = false;
};

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

PyObject* unit_vectors(PyObject*, PyObject* const* args, Py_ssize_t nargs) noexcept {
  if (nargs != 2) {
    PyErr_SetString(PyExc_TypeError, "unit_vectors(ras, decs)");
    return nullptr;
  }
  DoubleBuffer ras, decs;
  if (!ras.acquire(args[0]) || !decs.acquire(args[1])) return nullptr;
  try {
    std::vector<trig::Vec3> v = trig::unit_vectors({ras.span(), decs.span()});
    // Keep the loop: the vectors must look used.
    volatile double sink = v.empty() ? 0.0 : v.back().x;
    (void)sink;
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
    return nullptr;
  }
  Py_RETURN_NONE;
}

PyObject* core_times(PyObject*, PyObject* const* args, Py_ssize_t nargs) noexcept {
  if (nargs != 6) {
    PyErr_SetString(PyExc_TypeError, "core_times(ras, decs, cra, cdec, radius, repeats)");
    return nullptr;
  }
  DoubleBuffer ras, decs, cra, cdec;
  if (!ras.acquire(args[0]) || !decs.acquire(args[1]) || !cra.acquire(args[2]) || !cdec.acquire(args[3]))
    return nullptr;
  const double radius = PyFloat_AsDouble(args[4]);
  if (radius == -1.0 && PyErr_Occurred()) return nullptr;
  const long repeats = PyLong_AsLong(args[5]);
  if (repeats == -1 && PyErr_Occurred()) return nullptr;
  if (cra.span().size() != cdec.span().size()) {
    PyErr_SetString(PyExc_ValueError, "cra and cdec differ in length");
    return nullptr;
  }
  constexpr double kInf = std::numeric_limits<double>::infinity();
  double best_vectors = kInf, best_build = kInf, best_query = kInf;
  try {
    std::vector<regions::SphericalAperture> apertures;
    for (std::size_t k = 0; k < cra.span().size(); ++k) {
      apertures.push_back(regions::SphericalAperture{trig::SkyPoint{cra.span()[k], cdec.span()[k]}, radius});
    }
    std::vector<const regions::SphericalAperture*> records;
    for (const auto& a : apertures) records.push_back(&a);
    for (long r = 0; r < std::max(repeats, 1L); ++r) {
      auto t0 = std::chrono::steady_clock::now();
      std::vector<trig::Vec3> v = trig::unit_vectors({ras.span(), decs.span()});
      best_vectors = std::min(best_vectors, seconds_since(t0));

      t0 = std::chrono::steady_clock::now();
      const trig::PointTree tree = trig::PointTree::build(std::move(v));
      best_build = std::min(best_build, seconds_since(t0));

      t0 = std::chrono::steady_clock::now();
      regions::Mask out(ras.span().size(), 0);
      regions::union_over_tree<regions::SphericalAperture>(records, tree, out, SignalCheck::none());
      best_query = std::min(best_query, seconds_since(t0));
    }
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
    return nullptr;
  } catch (...) {
    PyErr_SetString(PyExc_RuntimeError, "core_times failed (radius out of range?)");
    return nullptr;
  }
  return Py_BuildValue("(ddd)", best_vectors, best_build, best_query);
}

PyMethodDef g_methods[] = {
    {"unit_vectors", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(unit_vectors)), METH_FASTCALL,
     "unit_vectors(ras, decs)\n--\n\nThe unit vectors of every position, computed and dropped."},
    {"core_times", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(core_times)), METH_FASTCALL,
     "core_times(ras, decs, cra, cdec, radius, repeats)\n--\n\n"
     "Best seconds of (unit vectors, tree build, cap queries)."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef g_module = {PyModuleDef_HEAD_INIT,
                        "_capsift_bench",
                        "Benchmark helpers (bench builds only).",
                        -1,
                        g_methods,
                        nullptr,
                        nullptr,
                        nullptr,
                        nullptr};

}  // namespace

PyMODINIT_FUNC PyInit__capsift_bench() { return PyModule_Create(&g_module); }
