// The module entry: PyInit_capsift creates the module once per process and
// registers, in this order, Polygon, Anulus, Aperture, apply_apertures,
// apply_annuli and apply_polygons, each appended to __all__.
#include <Python.h>

#include "lib/batch.hpp"
#include "lib/errors.hpp"
#include "lib/ref.hpp"
#include "regions/python/region.hpp"

namespace capsift::py {
namespace {

PyModuleDef g_module_def = {
    PyModuleDef_HEAD_INIT,
    "capsift",
    "",  // __doc__ is the empty string, not None
    0,   // no per-module state
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

PyObject* g_module = nullptr;  // kept for the life of the process once created

// Appends `name` to __all__ (created at the first registration) and sets the
// attribute.  `value` is borrowed.
void add_member(PyObject* module, PyObject* name, PyObject* value) {
  Ref all = Ref::steal(PyObject_GetAttrString(module, "__all__"));
  if (!all) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw_pending_error();
    PyErr_Clear();
    all = Ref::steal(PyList_New(0));
    if (!all) api_call_failed();
    if (PyObject_SetAttrString(module, "__all__", all.get()) < 0) throw_pending_error();
  }
  if (PyList_Append(all.get(), name) < 0) throw_pending_error();
  if (PyObject_SetAttr(module, name, value) < 0) throw_pending_error();
}

void add_class(PyObject* module, PyTypeObject* (*type)(), const char* name) {
  PyObject* cls = reinterpret_cast<PyObject*>(type());
  Ref key = Ref::steal(PyUnicode_FromString(name));
  if (!key) api_call_failed();
  add_member(module, key.get(), cls);
}

void add_function(PyObject* module, PyMethodDef* def) {
  Ref module_name = Ref::steal(PyModule_GetNameObject(module));
  if (!module_name) throw_pending_error();
  Ref function = Ref::steal(PyCFunction_NewEx(def, module, module_name.get()));
  if (!function) throw_pending_error();
  Ref name = Ref::steal(PyObject_GetAttrString(function.get(), "__name__"));
  if (!name) throw_pending_error();
  add_member(module, name.get(), function.get());
}

PyObject* create_module() {
  Ref module = Ref::steal(PyModule_Create(&g_module_def));
  if (!module) throw_pending_error();
  add_class(module.get(), polygon_type, "Polygon");
  add_class(module.get(), anulus_type, "Anulus");
  add_class(module.get(), aperture_type, "Aperture");
  for (PyMethodDef& def : batch_functions()) add_function(module.get(), &def);
  // Made now rather than at the first failure, so that reporting a failure
  // never has to create a class (which could itself fail).
  if (!create_internal_failure_type()) throw_pending_error();
  return module.release();
}

}  // namespace
}  // namespace capsift::py

PyMODINIT_FUNC PyInit_capsift() {
  using namespace capsift::py;
  return call_boundary([]() -> PyObject* {
    if (g_module) {
      PyErr_SetString(PyExc_ImportError,
                      "capsift is a single-phase extension module and can be initialised only once per "
                      "interpreter process");
      throw_pending_error();
    }
    // The interpreter lock is held throughout, and nothing below releases it,
    // so no second thread can run the creation at the same time.
    g_module = create_module();
    return Ref::borrow(g_module).release();
  });
}
