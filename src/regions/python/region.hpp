// What the three Python region classes share: the instance layout, type
// creation from a spec, instance creation, deallocation, and the bodies of
// is_inside and check_points, written once over the record type.  Names,
// docstrings and parameter names all come from the classes' CallDescriptions.
//
// Each class is a heap type named "builtins.<Name>", derived from object,
// with the default flags only (so it cannot be subclassed and is not tracked
// by the cyclic collector), no instance dict and no weak-reference slot.  The
// instance is the object header followed by one immutable region record.
#pragma once

#include <Python.h>

#include <array>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/call_frame.hpp"
#include "lib/errors.hpp"
#include "lib/sequences.hpp"
#include "regions/batch_engine.hpp"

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
  if (!self) throw_pending_error();
  new (&reinterpret_cast<RegionObject<Record>*>(self)->record) Record(std::move(record));
  return self;
}

template <class Record>
const Record& record_of(PyObject* self) noexcept {
  return reinterpret_cast<const RegionObject<Record>*>(self)->record;
}

namespace detail {

// "builtins.<class>", the full name given to PyType_FromSpec, so that
// __module__ is "builtins" and __qualname__ the bare class name.
template <const CallDescription& D>
constexpr auto make_qualified_name() {
  constexpr std::string_view prefix = "builtins.";
  constexpr std::string_view name = D.class_name;
  std::array<char, prefix.size() + name.size() + 1> text{};
  for (std::size_t i = 0; i < prefix.size(); ++i) text[i] = prefix[i];
  for (std::size_t i = 0; i < name.size(); ++i) text[prefix.size() + i] = name[i];
  return text;
}

}  // namespace detail

// One Python region class, described by Traits:
//   using Record;                             the region record held by instances
//   static constexpr const char* kName;       "Aperture"
//   static constexpr CallDescription kNew;    the constructor's parameters
//   static Record construct(const Bound&);    converts the constructor arguments
// The methods is_inside and check_points are the same on every class.
template <class Traits>
struct RegionClass {
  using Record = typename Traits::Record;

  static constexpr CallDescription kIsInside =
      CallDescription::method(Traits::kName, "is_inside", {"ra_point", "dec_point"}, 2);
  static constexpr CallDescription kCheckPoints =
      CallDescription::method(Traits::kName, "check_points", {"ra_points", "dec_points"}, 2);

  static PyTypeObject* type() {
    if (!type_) type_ = create_region_type(&spec_, Traits::kName, kDocstring<Traits::kNew>.data());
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
      const Bound b = bind_fastcall(kIsInside, args, nargs, kwnames);
      check_receiver(self, type());
      const double ra = number_argument(b, 0);
      const double dec = number_argument(b, 1);
      return bool_result(record_of<Record>(self).is_inside(ra, dec));
    });
  }

  // The batch engine over this one region: one flag per position.
  static PyObject* check_points(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return call_boundary([&]() -> PyObject* {
      const Bound b = bind_fastcall(kCheckPoints, args, nargs, kwnames);
      check_receiver(self, type());
      NumberColumn ras = column_argument(b, 0);
      NumberColumn decs = column_argument(b, 1);
      regions::SkyColumns columns(ras.take(), decs.take());
      const Record* const region[] = {&record_of<Record>(self)};
      const std::size_t flags = columns.positions().count();
      return list_from_mask(regions::union_mask<Record>(region, columns, flags, kSignalCheck));
    });
  }

  static inline PyMethodDef methods_[] = {
      {kIsInside.name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(is_inside)),
       METH_FASTCALL | METH_KEYWORDS, kDocstring<kIsInside>.data()},
      {kCheckPoints.name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(check_points)),
       METH_FASTCALL | METH_KEYWORDS, kDocstring<kCheckPoints>.data()},
      {nullptr, nullptr, 0, nullptr},
  };
  static inline PyType_Slot slots_[] = {
      {Py_tp_new, reinterpret_cast<void*>(tp_new)},
      {Py_tp_dealloc, reinterpret_cast<void*>(region_dealloc<Record>)},
      {Py_tp_doc, const_cast<char*>(kDocstring<Traits::kNew>.data())},
      {Py_tp_methods, methods_},
      {0, nullptr},
  };
  static constexpr auto kQualifiedName = detail::make_qualified_name<Traits::kNew>();
  static inline PyType_Spec spec_{kQualifiedName.data(), static_cast<int>(sizeof(RegionObject<Record>)), 0,
                                  Py_TPFLAGS_DEFAULT, slots_};
  static inline PyTypeObject* type_ = nullptr;  // kept for the life of the process
};

// The class objects, created on first use (at module registration).
PyTypeObject* aperture_type();
PyTypeObject* anulus_type();
PyTypeObject* polygon_type();

}  // namespace capsift::py
