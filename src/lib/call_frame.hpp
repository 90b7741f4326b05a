// The call frame: how every Python call is bound, converted and answered.
//
// Every callable has one constant CallDescription, the single home of its
// name and parameter names.  Its docstring ("Aperture(ra_center, ...)\n--\n\n",
// "is_inside($self, ra_point, dec_point)\n--\n\n") is derived from it at
// compile time, and conversions name their parameter through it.
//
// Binding places the caller's objects into a fixed array of borrowed slots,
// one per parameter, with no tuple or dict built; errors are the four
// binding TypeErrors, whose texts are composed only when they occur:
//   "X() takes N positional arguments but M were given"
//   "X() got multiple values for argument 'a'"
//   "X() got an unexpected keyword argument 'a'"
//   "X() missing K required positional arguments: 'a', 'b', and 'c'"
// Every parameter is required and may be given by position or by keyword.
//
// Conversions run after binding, in parameter order.  A failed conversion
// leaves through fail_argument(): an exception of exactly TypeError is
// re-raised as TypeError("argument '<name>': <text>") with the original's
// __cause__ (which also suppresses its context); any other exception passes
// unchanged.
#pragma once

#include <Python.h>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "lib/errors.hpp"
#include "lib/ref.hpp"

namespace capsift::py {

inline constexpr std::size_t kMaxParams = 4;

enum class CallKind {
  kConstructor,  // shown as "Aperture.__new__()"; docstring "Aperture(...)"
  kMethod,       // shown as "Aperture.is_inside()"; docstring "is_inside($self, ...)"
  kFunction,     // shown as "apply_annuli()"; docstring "apply_annuli(...)"
};

struct CallDescription {
  CallKind kind;
  const char* class_name;  // the class of a constructor or method; null for functions
  const char* name;        // the method or function name; "__new__" for constructors
  std::array<const char*, kMaxParams> params;
  std::size_t count;  // every parameter is required

  static constexpr CallDescription constructor(const char* cls, std::array<const char*, kMaxParams> params,
                                               std::size_t count) {
    return {CallKind::kConstructor, cls, "__new__", params, count};
  }
  static constexpr CallDescription method(const char* cls, const char* name, std::array<const char*, kMaxParams> params,
                                          std::size_t count) {
    return {CallKind::kMethod, cls, name, params, count};
  }
  static constexpr CallDescription function(const char* name, std::array<const char*, kMaxParams> params,
                                            std::size_t count) {
    return {CallKind::kFunction, nullptr, name, params, count};
  }
};

namespace detail {

// Writes the docstring of `d` into `out` (if not null) and returns its
// length: the signature line, then the separator that CPython reads
// __text_signature__ up to.
constexpr std::size_t write_docstring(const CallDescription& d, char* out) {
  std::size_t n = 0;
  const auto put = [&](std::string_view s) {
    for (const char c : s) {
      if (out) out[n] = c;
      ++n;
    }
  };
  put(d.kind == CallKind::kConstructor ? d.class_name : d.name);
  put("(");
  if (d.kind == CallKind::kMethod) put(d.count ? "$self, " : "$self");
  for (std::size_t i = 0; i < d.count; ++i) {
    if (i) put(", ");
    put(d.params[i]);
  }
  put(")\n--\n\n");
  return n;
}

template <const CallDescription& D>
constexpr auto make_docstring() {
  std::array<char, write_docstring(D, nullptr) + 1> text{};
  write_docstring(D, text.data());
  return text;
}

}  // namespace detail

// The docstring of D, a constant NUL-terminated array.
template <const CallDescription& D>
inline constexpr auto kDocstring = detail::make_docstring<D>();

// One borrowed object per parameter, valid for the duration of the call, and
// the description that names them.
struct Bound {
  const CallDescription* description = nullptr;
  std::array<PyObject*, kMaxParams> slot{};

  PyObject* operator[](std::size_t i) const noexcept { return slot[i]; }
  const char* name(std::size_t i) const noexcept { return description->params[i]; }
};

namespace detail {
Bound bind_fastcall_slow(const CallDescription& d, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
}

// Fast-call convention (METH_FASTCALL | METH_KEYWORDS).
inline Bound bind_fastcall(const CallDescription& d, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  const Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
  if (kwnames == nullptr && static_cast<std::size_t>(nargs) == d.count) [[likely]] {
    Bound b{&d};
    for (std::size_t i = 0; i < d.count; ++i) b.slot[i] = args[i];
    return b;
  }
  return detail::bind_fastcall_slow(d, args, nargs, kwnames);
}

// The type's new slot: a tuple of positional values and a dict (or null).
Bound bind_tuple_dict(const CallDescription& d, PyObject* args, PyObject* kwargs);

// The argument error for `param`, from the exception pending now.
[[noreturn, gnu::cold]] void fail_argument(const char* param);

// Number conversion of parameter i.  An exact float is read without a call;
// anything else goes through PyFloat_AsDouble, where -1.0 is an error only if
// an exception is pending.  NaN, infinities and any magnitude are accepted.
double to_double_slow(PyObject* obj, const char* param);
inline double to_double(PyObject* obj, const char* param) {
  if (PyFloat_CheckExact(obj)) [[likely]]
    return PyFloat_AS_DOUBLE(obj);
  return to_double_slow(obj, param);
}
inline double number_argument(const Bound& b, std::size_t i) { return to_double(b[i], b.name(i)); }

// Sets the cast error: TypeError "'<type of obj>' object cannot be cast as
// '<expected>'".
void set_cast_error(PyObject* obj, PyTypeObject* expected) noexcept;

// The receiver check of methods.
[[noreturn, gnu::cold]] void fail_receiver(PyObject* self, PyTypeObject* cls);
inline void check_receiver(PyObject* self, PyTypeObject* cls) {
  if (!PyObject_TypeCheck(self, cls)) [[unlikely]]
    fail_receiver(self, cls);
}

inline PyObject* bool_result(bool value) noexcept {
  PyObject* r = value ? Py_True : Py_False;
  Py_INCREF(r);
  return r;
}

}  // namespace capsift::py
