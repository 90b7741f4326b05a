#include "lib/errors.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace capsift::py {
namespace {

constexpr const char kInternalFailureDoc[] =
    "Raised when capsift's native code fails while it is called from Python.\n\n"
    "Like SystemExit, it derives from BaseException rather than Exception, so\n"
    "that it typically propagates all the way up the stack and ends the\n"
    "interpreter instead of being swallowed by an `except Exception` handler.";

constexpr const char kGenericFailureText[] = "capsift's native code failed with an unidentified error";
const std::string kGenericText = kGenericFailureText;

PyObject* g_internal_failure = nullptr;  // owned for the life of the process

[[noreturn]] void panic_during_failure() noexcept {
  std::fputs("uncaught panic at ffi boundary\n", stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace

PyObject* internal_failure_type() {
  // Creating the class cannot release the interpreter lock, so this check and
  // the store are atomic with respect to other Python threads.
  if (!g_internal_failure) {
    PyObject* cls =
        PyErr_NewExceptionWithDoc("capsift_runtime.InternalFailure", kInternalFailureDoc, PyExc_BaseException, nullptr);
    if (!cls) throw PythonError{};
    g_internal_failure = cls;
  }
  return g_internal_failure;
}

void FetchedError::restore() noexcept { PyErr_Restore(type.release(), value.release(), traceback.release()); }

FetchedError fetch_error() {
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  if (!type) {
    PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
    throw PythonError{};
  }
  PyErr_NormalizeException(&type, &value, &tb);
  if (tb && value) PyException_SetTraceback(value, tb);
  FetchedError e{Ref::steal(type), Ref::steal(value), Ref::steal(tb)};
  if (g_internal_failure && e.type.get() == g_internal_failure) {
    std::fputs(
        "capsift: resuming an internal failure that was fetched back from Python code.\n"
        "capsift: the Python stack trace of the fetched exception follows.\n",
        stderr);
    Ref text = Ref::steal(PyObject_Str(e.value.get()));
    PyErr_Clear();
    std::string failure = "Unwrapped panic from Python code";
    if (text) {
      Py_ssize_t size = 0;
      if (const char* utf8 = PyUnicode_AsUTF8AndSize(text.get(), &size)) {
        failure.assign(utf8, static_cast<std::size_t>(size));
      }
      PyErr_Clear();
    }
    e.restore();
    PyErr_PrintEx(0);
    throw ResumedFailure{std::move(failure)};
  }
  return e;
}

void rethrow_pending() {
  fetch_error().restore();
  throw PythonError{};
}

void api_call_failed() {
  if (!PyErr_Occurred()) {
    PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
    throw PythonError{};
  }
  if (PyErr_ExceptionMatches(PyExc_MemoryError)) throw PythonError{};
  PyErr_Print();
  capsift::fail_internal("Python API call failed");
}

void raise_type_error(const std::string& text) {
  // The str is made here rather than inside PyErr_SetString, which would
  // raise a TypeError without a message if the str could not be allocated.
  Ref message = Ref::steal(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
  if (!message) api_call_failed();
  PyErr_SetObject(PyExc_TypeError, message.get());
  throw PythonError{};
}

namespace detail {

void report_internal_failure(const capsift::InternalError& e) noexcept {
  const auto& where = e.where();
  std::fprintf(stderr, "capsift: internal failure at %s:%u in %s:\n%s\n", where.file_name(),
               static_cast<unsigned>(where.line()), where.function_name(), e.text().c_str());
  std::fflush(stderr);
}

void set_internal_failure(const std::string& given) noexcept {
  const std::string& text = given.empty() ? kGenericText : given;
  PyErr_Clear();
  PyObject* cls = nullptr;
  try {
    cls = internal_failure_type();
  } catch (...) {
  }
  if (cls) {
    Ref message = Ref::steal(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
    if (message) {
      Ref exc = Ref::steal(PyObject_CallOneArg(cls, message.get()));
      if (exc) {
        PyErr_SetObject(cls, exc.get());
        return;
      }
    }
  }
  // Out of memory while building the exception: MemoryError is the honest
  // answer, and the interpreter can carry on.
  if (PyErr_ExceptionMatches(PyExc_MemoryError)) return;
  panic_during_failure();
}

void set_unknown_failure() noexcept {
  std::fprintf(stderr, "capsift: internal failure: %s\n", kGenericFailureText);
  set_internal_failure(kGenericText);
}

}  // namespace detail
}  // namespace capsift::py
