#include "lib/sequences.hpp"

#include <algorithm>
#include <new>

#include "lib/call_frame.hpp"
#include "lib/errors.hpp"
#include "spherical_trig/failure.hpp"

namespace capsift::py {
namespace {

// 2^60 items of 8 bytes would exceed the largest signed 64-bit byte count.
constexpr Py_ssize_t kCapacityLimit = Py_ssize_t{1} << 60;
// A list or tuple reports its true length, backed by memory that already
// exists, so its hint is taken whole.  Any other object's __len__ may lie, so
// its hint is capped at 2^20 items (8 MiB); larger inputs regrow from there.
constexpr Py_ssize_t kUntrustedHintCap = Py_ssize_t{1} << 20;

PyObject* g_sequence_abc = nullptr;  // collections.abc.Sequence, kept for the process

PyTypeObject* sequence_abc() {
  if (!g_sequence_abc) {
    Ref module = Ref::steal(PyImport_ImportModule("collections.abc"));
    Ref seq = module ? Ref::steal(PyObject_GetAttrString(module.get(), "Sequence")) : Ref();
    if (!seq || !PyType_Check(seq.get())) {
      if (PyErr_Occurred()) PyErr_Print();
      capsift::fail_internal("failed to import collections.abc.Sequence");
    }
    // The import may have let another thread in; keep whichever came first.
    if (!g_sequence_abc) g_sequence_abc = seq.release();
  }
  return reinterpret_cast<PyTypeObject*>(g_sequence_abc);
}

[[noreturn, gnu::cold]] void refuse(PyObject* obj, const char* param) {
  try {
    if (PyUnicode_Check(obj)) raise_type_error("a str cannot be converted into a sequence of values");
    cast_error(obj, sequence_abc());
  } catch (const PythonError&) {
  }
  argument_error(param);
}

template <class T>
void reserve_hint(std::vector<T>& out, PyObject* obj) {
  Py_ssize_t n = PyObject_Size(obj);
  if (n < 0) {
    fetch_error();  // discarded; an InternalFailure fetched back still resumes
    return;
  }
  if (n >= kCapacityLimit) capsift::fail_internal("capacity overflow");
  if (!PyList_CheckExact(obj) && !PyTuple_CheckExact(obj)) n = std::min(n, kUntrustedHintCap);
  try {
    out.reserve(static_cast<std::size_t>(n));
  } catch (const std::bad_alloc&) {
    // Only a hint: convert what the iterator yields, growing as needed.
  }
}

// Runs `take(item)` for each item that iterating `obj` yields.  Lists and
// tuples are walked by index, which yields exactly what their iterators would
// (the list's length is re-read on every step, as list iteration does).
template <class Take>
void for_each_item(PyObject* obj, const char* param, Take&& take) {
  if (PyList_CheckExact(obj) || PyTuple_CheckExact(obj)) {
    const bool is_list = PyList_CheckExact(obj);
    for (Py_ssize_t i = 0;; ++i) {
      const Py_ssize_t n = is_list ? PyList_GET_SIZE(obj) : PyTuple_GET_SIZE(obj);
      if (i >= n) return;
      PyObject* item = is_list ? PyList_GET_ITEM(obj, i) : PyTuple_GET_ITEM(obj, i);
      take(item);
    }
  }
  Ref iter = Ref::steal(PyObject_GetIter(obj));
  if (!iter) argument_error(param);
  for (;;) {
    Ref item = Ref::steal(PyIter_Next(iter.get()));
    if (!item) {
      if (PyErr_Occurred()) argument_error(param);
      return;
    }
    take(item.get());
  }
}

void check_sequence(PyObject* obj, const char* param) {
  if (PyUnicode_Check(obj) || !PySequence_Check(obj)) [[unlikely]] refuse(obj, param);
}

}  // namespace

std::vector<double> numbers_from_sequence(PyObject* obj, const char* param) {
  check_sequence(obj, param);
  Ref keep = Ref::borrow(obj);  // callbacks may drop the caller's last reference
  std::vector<double> out;
  reserve_hint(out, obj);
  for_each_item(obj, param, [&](PyObject* item) {
    if (PyFloat_CheckExact(item)) [[likely]] {
      out.push_back(PyFloat_AS_DOUBLE(item));
    } else {
      // __float__ may remove the item from the list it came from.
      Ref hold = Ref::borrow(item);
      out.push_back(detail::to_double_slow(item, param));
    }
  });
  return out;
}

std::vector<Ref> regions_from_sequence(PyObject* obj, PyTypeObject* cls, const char* param) {
  check_sequence(obj, param);
  Ref keep = Ref::borrow(obj);
  std::vector<Ref> out;
  reserve_hint(out, obj);
  for_each_item(obj, param, [&](PyObject* item) {
    if (!PyObject_TypeCheck(item, cls)) [[unlikely]] {
      try {
        cast_error(item, cls);
      } catch (const PythonError&) {
      }
      argument_error(param);
    }
    out.push_back(Ref::borrow(item));
  });
  return out;
}

PyObject* list_from_mask(std::span<const std::uint8_t> mask) {
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(mask.size())));
  if (!list) api_call_failed();
  PyObject* obj = list.get();
  for (std::size_t i = 0; i < mask.size(); ++i) {
    PyObject* flag = mask[i] ? Py_True : Py_False;
    Py_INCREF(flag);
    PyList_SET_ITEM(obj, static_cast<Py_ssize_t>(i), flag);
  }
  return list.release();
}

}  // namespace capsift::py
