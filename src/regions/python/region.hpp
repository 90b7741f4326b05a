// What the three Python region classes share: the instance layout, type
// creation from a spec, instance creation, deallocation, and the bodies of
// is_inside and check_points, written once over the record type.
//
// Each class is a heap type named "builtins.<Name>", derived from object,
// with the default flags only (so it cannot be subclassed and is not tracked
// by the cyclic collector), no instance dict and no weak-reference slot.  The
// instance is the object header followed by one immutable region record.
#pragma once

#include <Python.h>

#include <new>
#include <utility>

#include "lib/call_frame.hpp"
#include "lib/errors.hpp"
#include "lib/sequences.hpp"

namespace capsift::py {

template <class Record>
struct RegionObject {
  PyObject_HEAD Record record;
};

// Creates a heap type from `spec` and restores the full docstring (signature
// line included) in tp_doc: PyType_FromSpec keeps only the part after the
// "--" separator, which would lose __text_signature__.  On failure, raises
// RuntimeError("An error occurred while initializing class <name>") with the
// underlying error as __cause__, and throws PythonError.
PyTypeObject* create_region_type(PyType_Spec* spec, const char* class_name, const char* doc);

template <class Record>
void region_dealloc(PyObject* self) noexcept {
  PyTypeObject* type = Py_TYPE(self);
  reinterpret_cast<RegionObject<Record>*>(self)->record.~Record();
  auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
  (free_fn ? free_fn : PyObject_Free)(self);
  Py_DECREF(type);  // instances of heap types own a reference to their type
}

// Instance creation: allocate through the type's allocation slot and move
// the finished record in.  The record is released if allocation fails.
template <class Record>
PyObject* new_region(PyTypeObject* type, Record&& record) {
  auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
  PyObject* self = (alloc ? alloc : PyType_GenericAlloc)(type, 0);
  if (!self) {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
    throw PythonError{};
  }
  new (&reinterpret_cast<RegionObject<Record>*>(self)->record) Record(std::move(record));
  return self;
}

template <class Record>
const Record& record_of(PyObject* self) noexcept {
  return reinterpret_cast<const RegionObject<Record>*>(self)->record;
}

inline constexpr const char kIsInsideDoc[] = "is_inside($self, ra_point, dec_point)\n--\n\n";
inline constexpr const char kCheckPointsDoc[] = "check_points($self, ra_points, dec_points)\n--\n\n";

// One Python region class, described by Traits:
//   using Record;                        the region record held by instances
//   static constexpr const char* kName;  "Aperture"
//   static constexpr const char* kQualifiedName, *kDoc;
//   static constexpr CallDescription kNew, kIsInside, kCheckPoints;
//   static Record construct(const Bound&);   converts the constructor arguments
template <class Traits>
struct RegionClass {
  using Record = typename Traits::Record;

  static PyTypeObject* type() {
    if (!type_) type_ = create_region_type(&spec_, Traits::kName, Traits::kDoc);
    return type_;
  }

 private:
  static PyObject* tp_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
    return call_boundary([&]() -> PyObject* {
      const Bound b = bind_tuple_dict(Traits::kNew, args, kwargs);
      return new_region(type, Traits::construct(b));
    });
  }

  // Bind, check the receiver, convert in parameter order, ask the record.
  static PyObject* is_inside(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return call_boundary([&]() -> PyObject* {
      const Bound b = bind_fastcall(Traits::kIsInside, args, nargs, kwnames);
      check_receiver(self, type());
      const double ra = to_double(b[0], "ra_point");
      const double dec = to_double(b[1], "dec_point");
      return bool_result(record_of<Record>(self).is_inside(ra, dec));
    });
  }

  static PyObject* check_points(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return call_boundary([&]() -> PyObject* {
      const Bound b = bind_fastcall(Traits::kCheckPoints, args, nargs, kwnames);
      check_receiver(self, type());
      const std::vector<double> ras = numbers_from_sequence(b[0], "ra_points");
      const std::vector<double> decs = numbers_from_sequence(b[1], "dec_points");
      return list_from_mask(record_of<Record>(self).are_inside(ras, decs));
    });
  }

  static inline PyMethodDef methods_[] = {
      {"is_inside", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(is_inside)),
       METH_FASTCALL | METH_KEYWORDS, kIsInsideDoc},
      {"check_points", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(check_points)),
       METH_FASTCALL | METH_KEYWORDS, kCheckPointsDoc},
      {nullptr, nullptr, 0, nullptr},
  };
  static inline PyType_Slot slots_[] = {
      {Py_tp_new, reinterpret_cast<void*>(tp_new)},
      {Py_tp_dealloc, reinterpret_cast<void*>(region_dealloc<Record>)},
      {Py_tp_doc, const_cast<char*>(Traits::kDoc)},
      {Py_tp_methods, methods_},
      {0, nullptr},
  };
  static inline PyType_Spec spec_{Traits::kQualifiedName, static_cast<int>(sizeof(RegionObject<Record>)), 0,
                                  Py_TPFLAGS_DEFAULT, slots_};
  static inline PyTypeObject* type_ = nullptr;  // kept for the life of the process
};

// The class objects, created on first use (at module registration).
PyTypeObject* aperture_type();
PyTypeObject* anulus_type();
PyTypeObject* polygon_type();

}  // namespace capsift::py
