// The error model of the Python boundary, and the call boundary itself.
//
// Boundary code reports an error in two steps: a non-throwing setter leaves
// the Python exception pending (set_type_error, set_cast_error; each falls
// back to MemoryError if its own text cannot be made), then
// throw_pending_error() leaves the body.  throw_pending_error() is the one
// way out for a pending exception: it sets SystemError kNoErrorText if none
// is pending, resumes an InternalFailure fetched back from Python (below),
// and otherwise throws PythonError, which carries nothing.
//
// `call_boundary` runs every entry point's body and maps every C++
// exception that can leave a body to exactly one outcome; no C++ exception
// crosses into CPython:
//   PythonError        the pending exception is raised as it is
//   capsift::Cancelled the signal check stopped the work; the exception its
//                      handler raised (KeyboardInterrupt...) is pending
//   InternalError      reported on stderr with its source location, then
//                      raised as capsift_runtime.InternalFailure(text)
//   ResumedFailure     a fresh InternalFailure with the fetched text, no
//                      second report
//   std::bad_alloc     MemoryError; the interpreter stays usable
//   std::length_error  MemoryError: a container was asked for more elements
//                      than any allocation can hold.  Input lengths are
//                      checked against the 2^60-item limit before anything
//                      is sized from them, so this means storage that cannot
//                      exist, as bad_alloc does.
//   anything else      InternalFailure with a generic text (reported too);
//                      no code of the module throws another type.
// If turning an internal failure into InternalFailure itself fails for any
// reason other than memory, the process writes "uncaught panic at ffi
// boundary" and aborts: there is no sound state left to return to.
//
// An InternalFailure fetched back from Python.  When Python code that the
// module called (a __float__, __iter__ or __len__) lets an InternalFailure
// of this module pass through, the pending exception is not an ordinary
// error: a banner and the exception's traceback go to stderr, and the call
// ends in a new InternalFailure with the exception's str() (unencodable
// characters backslash-escaped), or "Unwrapped panic from Python code" if
// str() itself fails.
#pragma once

#include <Python.h>

#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "lib/ref.hpp"
#include "spherical_trig/failure.hpp"
#include "spherical_trig/signal_check.hpp"

namespace capsift::py {

// CPython's own text for a failed call that set no exception.
inline constexpr char kNoErrorText[] = "attempted to fetch exception but none was set";

// A Python exception is pending.
struct PythonError {};

// The fetched-back InternalFailure's text, carried to the boundary.
struct ResumedFailure {
  std::string text;
};

// Creates the process-wide InternalFailure class unless it exists; false,
// with the error pending, if it cannot be made.  Module init calls it, so
// that reporting a failure never has to create a class.
bool create_internal_failure_type() noexcept;

// Non-throwing setters.
void set_type_error(std::string_view text) noexcept;

// The one way out of a body for a pending exception (see above).
[[noreturn, gnu::cold]] void throw_pending_error();

// The pending exception taken out of the interpreter and normalised; empty
// if none was pending.  An InternalFailure is resumed (throws
// ResumedFailure) instead of being returned.
struct TakenError {
  Ref type, value, traceback;
  explicit operator bool() const noexcept { return static_cast<bool>(type); }
  void restore() noexcept;  // puts it back as the pending exception
};
TakenError take_pending_error();

// For a length query whose failure means "no hint": an exception derived
// from Exception is discarded, as CPython's own length hint discards its
// TypeError.  Anything else (KeyboardInterrupt, SystemExit, ...) is left
// pending and thrown; a fetched-back InternalFailure is resumed.
void discard_ordinary_error();

// For interpreter calls the module cannot do without (a needed str, a result
// list): a pending MemoryError leaves as MemoryError; any other pending error
// is printed and becomes the internal failure "Python API call failed".
[[noreturn, gnu::cold]] void api_call_failed(SourceLocation where = SourceLocation::current());

// The poll the boundary gives the core: runs the interpreter's signal
// handlers; true (with their exception pending) if one raised.
bool signals_pending() noexcept;
inline constexpr SignalCheck kSignalCheck{signals_pending};

namespace detail {
void set_internal_failure(const std::string& text) noexcept;
void report_internal_failure(const std::string& text, const SourceLocation& where) noexcept;
[[gnu::cold]] void set_unknown_failure() noexcept;
}  // namespace detail

template <class Body>
PyObject* call_boundary(Body&& body) noexcept {
  try {
    return body();
  } catch (const PythonError&) {
  } catch (const capsift::Cancelled&) {
  } catch (const capsift::InternalError& e) {
    detail::report_internal_failure(e.text(), e.where());
    detail::set_internal_failure(e.text());
  } catch (const ResumedFailure& e) {
    detail::set_internal_failure(e.text);
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::length_error&) {
    PyErr_NoMemory();
  } catch (...) {
    detail::set_unknown_failure();
  }
  // Every path above leaves an exception pending; a body that threw
  // PythonError without one would otherwise return null with nothing set.
  if (!PyErr_Occurred()) [[unlikely]]
    PyErr_SetString(PyExc_SystemError, kNoErrorText);
  return nullptr;
}

}  // namespace capsift::py
