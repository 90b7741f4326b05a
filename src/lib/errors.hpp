// The error model of the Python boundary, and the call boundary itself.
//
// Three kinds of failure travel through boundary code as C++ exceptions:
//   PythonError     a Python exception is pending in the interpreter; the
//                   C++ exception carries nothing.
//   InternalError   a broken precondition of the module's own code (thrown by
//                   capsift::fail_internal, which records text and location).
//   std::bad_alloc  memory ran out.
// `call_boundary` runs every entry point's body and turns each of them into
// the interpreter's protocol: null with an exception set.  No C++ exception
// crosses into CPython.
//
//   PythonError    -> the pending exception stays (SystemError "attempted to
//                     fetch exception but none was set" if there is none)
//   InternalError  -> reported on stderr with its location, then raised as
//                     capsift_runtime.InternalFailure(text)
//   bad_alloc      -> MemoryError; the interpreter stays usable
//   anything else  -> InternalFailure with a generic text
// If turning an internal failure into InternalFailure itself fails for any
// reason other than memory, the process writes "uncaught panic at ffi
// boundary" and aborts: there is no sound state left to return to.
#pragma once

#include <Python.h>

#include <exception>
#include <new>
#include <string>

#include "lib/ref.hpp"
#include "spherical_trig/failure.hpp"

namespace capsift::py {

// A Python exception is pending.
struct PythonError {};

// An InternalFailure raised earlier by this module came back through Python
// code that the module called (a __float__, __iter__ or __len__).  It has
// already been reported; the boundary raises a fresh InternalFailure with the
// same text and writes no second report.
struct ResumedFailure {
  std::string text;
};

// The process-wide InternalFailure class, created on first need.  Throws
// PythonError if it cannot be created.
PyObject* internal_failure_type();

// The exception pending after a failed interpreter call, taken out of the
// interpreter and normalised.  If there is none, throws PythonError with
// SystemError set.  If it is exactly InternalFailure, goes down the resume
// path (banner, printed traceback) and throws ResumedFailure.
struct FetchedError {
  Ref type, value, traceback;
  void restore() noexcept;  // puts it back as the pending exception
};
FetchedError fetch_error();

// Raises the pending exception as PythonError, after the InternalFailure
// check of fetch_error.
[[noreturn, gnu::cold]] void rethrow_pending();

// For interpreter calls the module cannot do without (a needed str, a result
// list): a pending MemoryError leaves as MemoryError; any other pending error
// is printed and becomes the internal failure "Python API call failed".
[[noreturn, gnu::cold]] void api_call_failed();

// Raises TypeError with `text` (UTF-8) as PythonError.
[[noreturn, gnu::cold]] void raise_type_error(const std::string& text);

namespace detail {
void set_internal_failure(const std::string& text) noexcept;
void report_internal_failure(const capsift::InternalError& e) noexcept;
[[gnu::cold]] void set_unknown_failure() noexcept;
}  // namespace detail

template <class Body>
PyObject* call_boundary(Body&& body) noexcept {
  try {
    return body();
  } catch (const PythonError&) {
    if (!PyErr_Occurred()) {
      PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
    }
  } catch (const capsift::InternalError& e) {
    detail::report_internal_failure(e);
    detail::set_internal_failure(e.text());
  } catch (const ResumedFailure& e) {
    detail::set_internal_failure(e.text);
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (...) {
    detail::set_unknown_failure();
  }
  return nullptr;
}

}  // namespace capsift::py
