// The call frame: how every Python call is bound, converted and answered.
//
// Every callable has one constant CallDescription.  Binding places the
// caller's objects into a fixed array of borrowed slots, one per parameter,
// with no tuple or dict built; errors are the four binding TypeErrors, whose
// texts are composed only when they occur:
//   "X() takes N positional arguments but M were given"
//   "X() got multiple values for argument 'a'"
//   "X() got an unexpected keyword argument 'a'"
//   "X() missing K required positional arguments: 'a', 'b', and 'c'"
// Every parameter is required and may be given by position or by keyword.
//
// Conversions run after binding, in parameter order.  A failed conversion
// leaves through argument_error(): an exception of exactly TypeError is
// re-raised as TypeError("argument '<name>': <text>") with the original's
// __cause__ (which also suppresses its context); any other exception passes
// unchanged.
#pragma once

#include <Python.h>

#include <array>
#include <cstddef>
#include <string>

#include "lib/errors.hpp"
#include "lib/ref.hpp"

namespace capsift::py {

inline constexpr std::size_t kMaxParams = 4;

struct CallDescription {
  const char* name;        // "__new__" for constructors
  const char* class_name;  // null for module functions
  std::array<const char*, kMaxParams> params;
  std::size_t count;  // every parameter is required
};

// One borrowed object per parameter, valid for the duration of the call.
struct Bound {
  std::array<PyObject*, kMaxParams> slot{};
  PyObject* operator[](std::size_t i) const noexcept { return slot[i]; }
};

namespace detail {
Bound bind_fastcall_slow(const CallDescription& d, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
}

// Fast-call convention (METH_FASTCALL | METH_KEYWORDS).
inline Bound bind_fastcall(const CallDescription& d, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  const Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
  if (kwnames == nullptr && static_cast<std::size_t>(nargs) == d.count) [[likely]] {
    Bound b;
    for (std::size_t i = 0; i < d.count; ++i) b.slot[i] = args[i];
    return b;
  }
  return detail::bind_fastcall_slow(d, args, nargs, kwnames);
}

// The type's new slot: a tuple of positional values and a dict (or null).
Bound bind_tuple_dict(const CallDescription& d, PyObject* args, PyObject* kwargs);

// The argument error for `param`, from the exception pending now.
[[noreturn, gnu::cold]] void argument_error(const char* param);

// Number conversion.  An exact float is read without a call; anything else
// goes through PyFloat_AsDouble, where -1.0 is an error only if an exception
// is pending.  NaN, infinities and any magnitude are accepted.
namespace detail {
double to_double_slow(PyObject* obj, const char* param);
}
inline double to_double(PyObject* obj, const char* param) {
  if (PyFloat_CheckExact(obj)) [[likely]]
    return PyFloat_AS_DOUBLE(obj);
  return detail::to_double_slow(obj, param);
}

// The cast error: TypeError "'<type of obj>' object cannot be cast as '<expected>'".
[[noreturn, gnu::cold]] void cast_error(PyObject* obj, PyTypeObject* expected);

// The receiver check of methods.
inline void check_receiver(PyObject* self, PyTypeObject* cls) {
  if (!PyObject_TypeCheck(self, cls)) [[unlikely]]
    cast_error(self, cls);
}

inline PyObject* bool_result(bool value) noexcept {
  PyObject* r = value ? Py_True : Py_False;
  Py_INCREF(r);
  return r;
}

}  // namespace capsift::py
