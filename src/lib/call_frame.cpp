/*
 * Holds the slow paths of argument binding and the errors of binding and conversion. Both binders
 * place positional values first, then keywords one by one, and look for empty slots last, so the
 * first problem met in that order decides which TypeError is raised. The binding failure helpers
 * leave by throwing, so a caller never receives a partly filled Bound.
 */
#include "lib/call_frame.hpp"

#include <cstring>
#include <new>

namespace capsift::py {
namespace {

// "Aperture.__new__()", "Aperture.is_inside()", "apply_annuli()".
std::string display_name(const CallDescription& d) {
  std::string s;
  if (d.class_name) {
    s += d.class_name;
    s += '.';
  }
  s += d.name;
  s += "()";
  return s;
}

[[noreturn, gnu::cold]] void fail_binding(const std::string& text) {
  set_type_error(text);
  throw_pending_error();
}

[[noreturn, gnu::cold]] void too_many_positional(const CallDescription& d, Py_ssize_t given) {
  // `given` counts positional values only; the singular "was" needs a callable with no parameters.
  fail_binding(display_name(d) + " takes " + std::to_string(d.count) + " positional arguments but " +
               std::to_string(given) + (given == 1 ? " was" : " were") + " given");
}

[[noreturn, gnu::cold]] void multiple_values(const CallDescription& d, const char* param) {
  fail_binding(display_name(d) + " got multiple values for argument '" + param + "'");
}

[[noreturn, gnu::cold]] void unexpected_keyword(const CallDescription& d, PyObject* name) {
  PyErr_Clear();  // a name that is not valid UTF-8 lands here too
  const std::string prefix = display_name(d) + " got an unexpected keyword argument '";
  // %S formats the name object itself, so a key that is not a str, or has no UTF-8 form, can still
  // be shown.
  PyErr_Format(PyExc_TypeError, "%s%S'", prefix.c_str(), name);
  throw_pending_error();
}

[[noreturn, gnu::cold]] void missing_arguments(const CallDescription& d, const Bound& b) {
  std::size_t missing = 0;
  // Counted before the names are joined, because the separators depend on the total: two names
  // give "'a' and 'b'", three give "'a', 'b', and 'c'".
  for (std::size_t i = 0; i < d.count; ++i) missing += b.slot[i] == nullptr;
  std::string names;
  std::size_t seen = 0;
  for (std::size_t i = 0; i < d.count; ++i) {
    if (b.slot[i]) continue;
    if (seen > 0) names += missing == 2 ? " and " : (seen + 1 == missing ? ", and " : ", ");
    names += '\'';
    names += d.params[i];
    names += '\'';
    ++seen;
  }
  fail_binding(display_name(d) + " missing " + std::to_string(missing) + " required positional " +
               (missing == 1 ? "argument" : "arguments") + ": " + names);
}

// Places one keyword value; the first failing keyword ends the binding.
void bind_keyword(const CallDescription& d, Bound& b, PyObject* name, PyObject* value) {
  Py_ssize_t size = 0;
  // A key that is not a str leaves utf8 null and falls through to the unexpected-keyword error.
  const char* utf8 = PyUnicode_Check(name) ? PyUnicode_AsUTF8AndSize(name, &size) : nullptr;
  if (utf8) {
    for (std::size_t i = 0; i < d.count; ++i) {
      // Comparing lengths first keeps a name with an embedded NUL from matching on its prefix:
      // "ras\0x" has size 5, "ras" has 3.
      if (std::strlen(d.params[i]) == static_cast<std::size_t>(size) &&
          std::memcmp(d.params[i], utf8, static_cast<std::size_t>(size)) == 0) {
        // The slot may have been filled by a positional value or by an earlier keyword.
        if (b.slot[i]) multiple_values(d, d.params[i]);
        b.slot[i] = value;
        return;
      }
    }
  }
  unexpected_keyword(d, name);
}

void check_complete(const CallDescription& d, const Bound& b) {
  for (std::size_t i = 0; i < d.count; ++i) {
    if (!b.slot[i]) missing_arguments(d, b);
  }
}

}  // namespace

namespace detail {

Bound bind_fastcall_slow(const CallDescription& d, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  // Must come before the copy loop, which would otherwise write past the fixed slot array.
  if (static_cast<std::size_t>(nargs) > d.count) too_many_positional(d, nargs);
  Bound b{&d};
  for (Py_ssize_t i = 0; i < nargs; ++i) b.slot[static_cast<std::size_t>(i)] = args[i];
  if (kwnames) {
    const Py_ssize_t nkw = PyTuple_GET_SIZE(kwnames);
    // Keyword values follow the positional ones in args: with nargs 1 and two names, they are
    // args[1] and args[2].
    for (Py_ssize_t k = 0; k < nkw; ++k) bind_keyword(d, b, PyTuple_GET_ITEM(kwnames, k), args[nargs + k]);
  }
  check_complete(d, b);
  return b;
}

}  // namespace detail

double to_double_slow(PyObject* obj, const char* param) {
  const double v = PyFloat_AsDouble(obj);
  if (v == -1.0 && PyErr_Occurred()) fail_argument(param);
  return v;
}

Bound bind_tuple_dict(const CallDescription& d, PyObject* args, PyObject* kwargs) {
  const Py_ssize_t nargs = PyTuple_GET_SIZE(args);
  if (static_cast<std::size_t>(nargs) > d.count) too_many_positional(d, nargs);
  Bound b{&d};
  for (Py_ssize_t i = 0; i < nargs; ++i) b.slot[static_cast<std::size_t>(i)] = PyTuple_GET_ITEM(args, i);
  if (kwargs) {
    Py_ssize_t pos = 0;
    PyObject *key, *value;
    while (PyDict_Next(kwargs, &pos, &key, &value)) bind_keyword(d, b, key, value);
  }
  check_complete(d, b);
  return b;
}

void fail_argument(const char* param) {
  TakenError e = take_pending_error();
  // The type is compared by identity, so a subclass of TypeError also passes unchanged. Taking the
  // error cleared the indicator, so it must be restored before the throw, or SystemError would
  // replace it.
  if (!e || e.type.get() != PyExc_TypeError) {
    if (e) e.restore();
    throw_pending_error();
  }
  // str() can run Python code and fail; its own exception then leaves instead.
  Ref text = Ref::steal(PyObject_Str(e.value.get()));
  if (!text) throw_pending_error();
  // For "ras" and the text "must be real number, not str" this gives "argument 'ras': must be real
  // number, not str".
  Ref message = Ref::steal(PyUnicode_FromFormat("argument '%s': %U", param, text.get()));
  if (!message) api_call_failed();
  Ref wrapped = Ref::steal(PyObject_CallOneArg(PyExc_TypeError, message.get()));
  if (!wrapped) throw_pending_error();
  // SetCause steals the cause and marks the context as suppressed, so the
  // conversion's own exception does not show up in the chain.
  PyException_SetCause(wrapped.get(), PyException_GetCause(e.value.get()));
  PyErr_SetObject(PyExc_TypeError, wrapped.get());
  throw_pending_error();
}

namespace {
std::string qualname_of(PyTypeObject* type) {
  Ref name = Ref::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__qualname__"));
  // utf8 points into `name`; the returned std::string copies it before that reference is dropped.
  const char* utf8 = name && PyUnicode_Check(name.get()) ? PyUnicode_AsUTF8(name.get()) : nullptr;
  if (!utf8) {
    // Clears a failed lookup or encoding, so that the cast error is built with nothing pending.
    PyErr_Clear();
    return "<failed to extract type name>";
  }
  return utf8;
}
}  // namespace

void set_cast_error(PyObject* obj, PyTypeObject* expected) noexcept {
  // Building the text can throw bad_alloc, which would terminate the process if it left this
  // noexcept function.
  try {
    std::string text = "'";
    text += qualname_of(Py_TYPE(obj));
    text += "' object cannot be cast as '";
    text += qualname_of(expected);
    text += '\'';
    set_type_error(text);
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  }
}

void fail_receiver(PyObject* self, PyTypeObject* cls) {
  // The setter only leaves the exception pending; the throw stops the method from going on with a
  // receiver of the wrong type.
  set_cast_error(self, cls);
  throw_pending_error();
}

}  // namespace capsift::py
