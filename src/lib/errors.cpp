#include "lib/errors.hpp"

#include <cstdio>
#include <cstdlib>

namespace capsift::py {
namespace {

constexpr const char kInternalFailureDoc[] =
    "Raised when capsift's native code fails while it is called from Python.\n\n"
    "Like SystemExit, it derives from BaseException rather than Exception, so\n"
    "that it typically propagates all the way up the stack and ends the\n"
    "interpreter instead of being swallowed by an `except Exception` handler.";

constexpr const char kGenericFailureText[] = "capsift's native code failed with an unidentified error";
constexpr const char kUnwrappedText[] = "Unwrapped panic from Python code";

PyObject* g_internal_failure = nullptr;  // owned for the life of the process

[[noreturn]] void panic_during_failure() noexcept {
  std::fputs("uncaught panic at ffi boundary\n", stderr);
  std::fflush(stderr);
  std::abort();
}

// str() of a fetched-back InternalFailure as UTF-8.  A lone surrogate cannot
// be encoded as it stands, so unencodable characters are escaped
// (backslashreplace): str() succeeded and its text is kept.  Only a failing
// str() gives the fallback text.
std::string resumed_text(PyObject* value) {
  Ref text = Ref::steal(PyObject_Str(value));
  Ref utf8 = text ? Ref::steal(PyUnicode_AsEncodedString(text.get(), "utf-8", "backslashreplace")) : Ref();
  if (!utf8) {
    PyErr_Clear();
    return kUnwrappedText;
  }
  return std::string(PyBytes_AS_STRING(utf8.get()), static_cast<std::size_t>(PyBytes_GET_SIZE(utf8.get())));
}

// The banner, the printed traceback, then the resumed failure.
[[noreturn, gnu::cold]] void resume_internal_failure(TakenError e) {
  std::fputs(
      "capsift: resuming an internal failure that was fetched back from Python code.\n"
      "capsift: the Python stack trace of the fetched exception follows.\n",
      stderr);
  std::string text = resumed_text(e.value.get());
  e.restore();
  PyErr_PrintEx(0);
  throw ResumedFailure{std::move(text)};
}

}  // namespace

bool create_internal_failure_type() noexcept {
  // Creating the class cannot release the interpreter lock, so this check and
  // the store are atomic with respect to other Python threads.
  if (!g_internal_failure) {
    g_internal_failure =
        PyErr_NewExceptionWithDoc("capsift_runtime.InternalFailure", kInternalFailureDoc, PyExc_BaseException, nullptr);
  }
  return g_internal_failure != nullptr;
}

void set_type_error(std::string_view text) noexcept {
  // The str is made here rather than inside PyErr_SetString, which would
  // raise a TypeError without a message if the str could not be allocated;
  // a failed allocation leaves its MemoryError pending instead.
  Ref message = Ref::steal(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
  if (message) PyErr_SetObject(PyExc_TypeError, message.get());
}

void TakenError::restore() noexcept { PyErr_Restore(type.release(), value.release(), traceback.release()); }

TakenError take_pending_error() {
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  if (!type) return TakenError{};
  PyErr_NormalizeException(&type, &value, &tb);
  if (tb && value) PyException_SetTraceback(value, tb);
  TakenError e{Ref::steal(type), Ref::steal(value), Ref::steal(tb)};
  if (g_internal_failure && e.type.get() == g_internal_failure) [[unlikely]]
    resume_internal_failure(std::move(e));
  return e;
}

void throw_pending_error() {
  TakenError e = take_pending_error();
  if (!e) {
    PyErr_SetString(PyExc_SystemError, kNoErrorText);
    throw PythonError{};
  }
  e.restore();
  throw PythonError{};
}

void discard_ordinary_error() {
  TakenError e = take_pending_error();
  if (!e) return;
  if (PyType_Check(e.type.get()) && PyType_IsSubtype(reinterpret_cast<PyTypeObject*>(e.type.get()),
                                                     reinterpret_cast<PyTypeObject*>(PyExc_Exception))) {
    return;  // dropped with `e`
  }
  e.restore();
  throw PythonError{};
}

void api_call_failed(SourceLocation where) {
  if (!PyErr_Occurred() || PyErr_ExceptionMatches(PyExc_MemoryError)) throw_pending_error();
  PyErr_Print();
  capsift::fail_internal("Python API call failed", where);
}

bool signals_pending() noexcept { return PyErr_CheckSignals() < 0; }

namespace detail {

void report_internal_failure(const std::string& text, const SourceLocation& where) noexcept {
  std::fprintf(stderr, "capsift: internal failure at %s:%u in %s:\n%s\n", where.file, where.line, where.function,
               text.c_str());
  std::fflush(stderr);
}

void set_internal_failure(const std::string& given) noexcept {
  const std::string_view text = given.empty() ? std::string_view(kGenericFailureText) : std::string_view(given);
  PyErr_Clear();
  if (create_internal_failure_type()) {
    PyObject* cls = g_internal_failure;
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
  std::fflush(stderr);
  set_internal_failure(kGenericFailureText);
}

}  // namespace detail
}  // namespace capsift::py
