/*
 * Builds a heap type, then swaps its docstring for a full copy; failure of either step falls
 * through to one error path that always throws, so callers never receive null.
 */
#include "regions/python/region.hpp"

#include <cstring>
#include <string>

namespace capsift::py {

PyTypeObject* create_region_type(PyType_Spec* spec, const char* class_name, const char* doc) {
  Ref type = Ref::steal(PyType_FromSpec(spec));
  if (type) {
    const std::size_t size = std::strlen(doc) + 1;
    // The type frees tp_doc with PyObject_Free when it is destroyed, so the copy must come from
    // the matching allocator.
    if (char* full = static_cast<char*>(PyObject_Malloc(size))) {
      std::memcpy(full, doc, size);
      auto* t = reinterpret_cast<PyTypeObject*>(type.get());
      PyObject_Free(const_cast<char*>(t->tp_doc));
      t->tp_doc = full;
      return reinterpret_cast<PyTypeObject*>(type.release());  // kept for the process
    }
    PyErr_NoMemory();
  }
  // Taken first, because building the RuntimeError needs a clear error indicator.
  TakenError cause = take_pending_error();
  const std::string text = std::string("An error occurred while initializing class ") + class_name;
  Ref error = Ref::steal(PyObject_CallFunction(PyExc_RuntimeError, "s", text.c_str()));
  if (!error) throw_pending_error();
  // PyException_SetCause steals the reference, hence release().
  PyException_SetCause(error.get(), cause.value.release());
  PyErr_SetObject(PyExc_RuntimeError, error.get());
  throw_pending_error();
}

}  // namespace capsift::py
