#include "lib/sequences.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "lib/buffer.hpp"
#include "lib/call_frame.hpp"
#include "lib/errors.hpp"
#include "spherical_trig/failure.hpp"

namespace capsift::py {
namespace {

// 2^60 items of 8 bytes would exceed the largest signed 64-bit byte count.
// Every length that storage is sized from (a __len__, a buffer's shape)
// passes this check first, so no container is ever asked for more than it
// can hold.
constexpr Py_ssize_t kCapacityLimit = Py_ssize_t{1} << 60;

[[noreturn, gnu::cold]] void fail_capacity_overflow(SourceLocation where) {
  capsift::fail_internal("capacity overflow", where);
}

void check_capacity(Py_ssize_t n, SourceLocation where = SourceLocation::current()) {
  if (n >= kCapacityLimit) [[unlikely]]
    fail_capacity_overflow(where);
}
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
  if (PyUnicode_Check(obj)) {
    set_type_error("a str cannot be converted into a sequence of values");
  } else {
    set_cast_error(obj, sequence_abc());
  }
  fail_argument(param);
}

template <class Out>
void reserve_hint(Out& out, PyObject* obj) {
  Py_ssize_t n = PyObject_Size(obj);
  if (n < 0) {
    discard_ordinary_error();
    return;
  }
  check_capacity(n);
  if (!PyList_CheckExact(obj) && !PyTuple_CheckExact(obj)) n = std::min(n, kUntrustedHintCap);
  try {
    out.reserve(static_cast<std::size_t>(n));
  } catch (const std::bad_alloc&) {
    // Only a hint: convert what the iterator yields, growing as needed.
  }
}

// Runs `take(item)` for each item that iterating `obj` yields; `take`
// returns whether it ran Python code (a __float__), which may have changed
// the object.  Lists and tuples are walked by index, which yields exactly
// what their iterators would: runs of items that run no Python code are read
// with one bound per run, and the length and the item array are read again
// after any item that did, as list iteration reads them at every step.
// Signal handlers run (through the poll) only between items, never while an
// item is borrowed.
template <class Take>
void for_each_item(PyObject* obj, const char* param, Take&& take) {
  if (PyList_CheckExact(obj) || PyTuple_CheckExact(obj)) {
    const bool is_list = PyList_CheckExact(obj);
    auto next_poll = static_cast<Py_ssize_t>(kPollInterval);
    for (Py_ssize_t i = 0;;) {
      const Py_ssize_t n = is_list ? PyList_GET_SIZE(obj) : PyTuple_GET_SIZE(obj);
      PyObject* const* items =
          is_list ? reinterpret_cast<PyListObject*>(obj)->ob_item : reinterpret_cast<PyTupleObject*>(obj)->ob_item;
      if (i >= n) return;
      const Py_ssize_t stop = n < next_poll ? n : next_poll;
      // The items' objects lie wherever they were allocated: in a long run
      // each is fetched kAhead items before it is read (8% faster on 10^6
      // floats; a short list does without the extra test per item).
      constexpr Py_ssize_t kAhead = 16;
      if (stop - i > 64 * kAhead) {
        while (i < stop) {
          if (i + kAhead < stop) __builtin_prefetch(items[i + kAhead]);
          if (take(items[i++])) break;
        }
      } else {
        while (i < stop)
          if (take(items[i++])) break;
      }
      if (i >= next_poll) {
        kSignalCheck();
        next_poll += static_cast<Py_ssize_t>(kPollInterval);
      }
    }
  }
  PollCounter poll(kSignalCheck);
  Ref iter = Ref::steal(PyObject_GetIter(obj));
  if (!iter) fail_argument(param);
  for (;;) {
    poll.tick();
    Ref item = Ref::steal(PyIter_Next(iter.get()));
    if (!item) {
      if (PyErr_Occurred()) fail_argument(param);
      return;
    }
    take(item.get());
  }
}

// ---- Buffer fast path --------------------------------------------------
//
// An exact numpy.ndarray, array.array or memoryview holding a 1-D buffer of a
// native real, integer or bool format is read straight from its memory.
// Iteration would yield, per item, a float of the same value (float64,
// float32 widened exactly), an int (numpy scalar or Python int) whose float()
// is the correctly rounded double, or a bool that is True for any nonzero
// byte; the conversions below give the same doubles (the integer-to-double
// conversion rounds to nearest, ties to even, as PyLong_AsDouble and numpy's
// scalar __float__ do).  Such items cannot fail to convert, so no error is
// lost.  Everything else -- 0-d and 2-D arrays, byte-swapped or standard-size
// formats ("<d", ">i4"), float16, long double, complex, object, structured, a
// buffer that cannot be exported -- goes through iteration, which gives the
// exact values and errors by definition.  numpy is never imported: an ndarray
// is recognised by its static type's name, array.array by the type that the
// already loaded array module holds (an object of that type cannot exist
// before the module is).
//
// An exact pandas.Series or pandas.Index of a numpy dtype is read through the
// ndarray that its to_numpy() returns (a view of its own values): pandas
// iterates such a column as values.item(i) for each i, the very items that
// iterating the ndarray would convert to the same doubles.  The column is
// taken only if its dtype is a numpy dtype (checked before to_numpy() is
// called, so a nullable, categorical or string column is never converted)
// and is the returned array's dtype itself; datetime and timedelta arrays,
// which pandas iterates as Timestamps, export no buffer.  Any Exception
// raised by this look-up (pandas's own code) is dropped and the column is
// iterated, which raises whatever it raises; a KeyboardInterrupt or other
// BaseException propagates, as from a __len__.  pandas is never imported:
// the types are those that the loaded pandas module holds at the time of
// the call, looked up afresh each time, so a reloaded or changed module is
// seen as it is, and a subclass (whose __iter__ may differ) is iterated.
//
// On 10^6 float64 positions this turns a 0.10 s walk over numpy scalars into
// a copy of about 1 ms; check_points on two such Series takes what the
// ndarrays take (6.3 ms) instead of 122 ms.

// Whether `type` is the attribute `name` of the already loaded module
// `module`.  Looked up without running any Python code and without
// importing anything; an absent or replaced module is no match.
bool is_loaded_type(PyTypeObject* type, const char* module, const char* name) {
  Ref key = Ref::steal(PyUnicode_FromString(module));
  if (!key) {
    PyErr_Clear();
    return false;
  }
  Ref loaded = Ref::steal(PyImport_GetModule(key.get()));
  if (!loaded) {
    PyErr_Clear();
    return false;
  }
  if (!PyModule_CheckExact(loaded.get())) return false;
  PyObject* cls = PyDict_GetItemString(PyModule_GetDict(loaded.get()), name);  // borrowed
  return cls == reinterpret_cast<PyObject*>(type);
}

bool is_ndarray_type(PyTypeObject* type) {
  return !(type->tp_flags & Py_TPFLAGS_HEAPTYPE) && std::strcmp(type->tp_name, "numpy.ndarray") == 0;
}

bool buffer_candidate(PyObject* obj) {
  PyTypeObject* type = Py_TYPE(obj);
  if (type == &PyMemoryView_Type) return true;
  if (is_ndarray_type(type)) return true;
  return std::strcmp(type->tp_name, "array.array") == 0 && is_loaded_type(type, "array", "array");
}

// pandas's column classes are Python classes, whose tp_name is the bare
// class name; the name test spares every other object the module look-up.
bool is_pandas_column(PyObject* obj) {
  PyTypeObject* type = Py_TYPE(obj);
  if (!(type->tp_flags & Py_TPFLAGS_HEAPTYPE)) return false;
  for (const char* name : {"Series", "Index"})
    if (std::strcmp(type->tp_name, name) == 0) return is_loaded_type(type, "pandas", name);
  return false;
}

// numpy's dtype objects are instances of the static type numpy.dtype or of
// one of its direct subclasses (numpy.dtypes.Float64DType, ...); pandas's
// extension dtypes are not.
bool is_numpy_dtype(PyObject* dtype) {
  for (PyTypeObject* t = Py_TYPE(dtype); t != nullptr; t = t->tp_base)
    if (!(t->tp_flags & Py_TPFLAGS_HEAPTYPE) && std::strcmp(t->tp_name, "numpy.dtype") == 0) return true;
  return false;
}

// The ndarray of a pandas column's own values, or nothing (nothing pending)
// when the column is to be iterated.
Ref pandas_values(PyObject* column) {
  Ref dtype = Ref::steal(PyObject_GetAttrString(column, "dtype"));
  if (dtype && is_numpy_dtype(dtype.get())) {
    Ref values = Ref::steal(PyObject_CallMethod(column, "to_numpy", nullptr));
    if (values && is_ndarray_type(Py_TYPE(values.get()))) {
      Ref values_dtype = Ref::steal(PyObject_GetAttrString(values.get(), "dtype"));  // numpy's getter
      if (values_dtype.get() == dtype.get()) return values;
    }
  }
  discard_ordinary_error();
  return {};
}

// The object whose buffer holds obj's items as iteration would convert
// them, if there may be one; acquiring its buffer can still fail.
Ref buffer_source(PyObject* obj) {
  if (buffer_candidate(obj)) return Ref::borrow(obj);
  if (is_pandas_column(obj)) return pandas_values(obj);
  return {};
}

// A bool item: True, so 1.0, for any nonzero byte, as numpy and memoryview
// read it.
struct BoolByte {
  unsigned char byte;
  explicit operator double() const noexcept { return byte != 0 ? 1.0 : 0.0; }
};
static_assert(sizeof(BoolByte) == 1);

// Copied in blocks of kPollInterval items with a signal check between
// blocks.  The held buffer keeps the memory in place while a handler runs.
template <class T, class Out>
void copy_items(const Py_buffer& v, Out& out) {
  const auto n = static_cast<std::size_t>(v.shape[0]);
  const Py_ssize_t stride = v.strides ? v.strides[0] : v.itemsize;
  const char* base = static_cast<const char*>(v.buf);
  out.resize(n);
  double* dst = out.data();
  for (std::size_t begin = 0; begin < n; begin += kPollInterval) {
    if (begin) kSignalCheck();
    const std::size_t end = std::min(n, begin + kPollInterval);
    if (stride == static_cast<Py_ssize_t>(sizeof(T))) {
      for (std::size_t i = begin; i < end; ++i) {
        T x;
        std::memcpy(&x, base + i * sizeof(T), sizeof(T));  // the buffer need not be aligned
        dst[i] = static_cast<double>(x);
      }
    } else {
      for (std::size_t i = begin; i < end; ++i) {
        T x;
        std::memcpy(&x, base + static_cast<Py_ssize_t>(i) * stride, sizeof(T));
        dst[i] = static_cast<double>(x);
      }
    }
  }
}

// Reads an acquired buffer: in place (`in_place` set) when it is a 1-D,
// contiguous, aligned buffer of native doubles, or converted into `out`;
// false (nothing pending, both untouched) when it must be iterated instead.
template <class Out>
bool read_buffer(const Py_buffer& v, Out& out, std::span<const double>* in_place) {
  if (v.ndim != 1 || v.shape == nullptr || v.suboffsets != nullptr || v.format == nullptr) return false;
  check_capacity(v.shape[0]);  // the length rule of __len__, before anything is sized
  const char* f = v.format;
  if (f[0] == '@') ++f;  // native order and sizes; any other prefix iterates
  if (f[0] == '\0' || f[1] != '\0') return false;
  const auto fits = [&](std::size_t size) { return v.itemsize == static_cast<Py_ssize_t>(size); };
  if (in_place && f[0] == 'd' && fits(sizeof(double)) && (!v.strides || v.strides[0] == sizeof(double)) &&
      reinterpret_cast<std::uintptr_t>(v.buf) % alignof(double) == 0) {
    *in_place = std::span<const double>(static_cast<const double*>(v.buf), static_cast<std::size_t>(v.shape[0]));
    return true;
  }
  switch (f[0]) {
    case 'd':
      if (!fits(sizeof(double))) return false;
      copy_items<double>(v, out);
      return true;
    case 'f':
      if (!fits(sizeof(float))) return false;
      copy_items<float>(v, out);
      return true;
    case '?':
      if (!fits(sizeof(BoolByte))) return false;
      copy_items<BoolByte>(v, out);
      return true;
    case 'b':
      if (!fits(sizeof(signed char))) return false;
      copy_items<signed char>(v, out);
      return true;
    case 'B':
      if (!fits(sizeof(unsigned char))) return false;
      copy_items<unsigned char>(v, out);
      return true;
    case 'h':
      if (!fits(sizeof(short))) return false;
      copy_items<short>(v, out);
      return true;
    case 'H':
      if (!fits(sizeof(unsigned short))) return false;
      copy_items<unsigned short>(v, out);
      return true;
    case 'i':
      if (!fits(sizeof(int))) return false;
      copy_items<int>(v, out);
      return true;
    case 'I':
      if (!fits(sizeof(unsigned int))) return false;
      copy_items<unsigned int>(v, out);
      return true;
    case 'l':
      if (!fits(sizeof(long))) return false;
      copy_items<long>(v, out);
      return true;
    case 'L':
      if (!fits(sizeof(unsigned long))) return false;
      copy_items<unsigned long>(v, out);
      return true;
    case 'q':
      if (!fits(sizeof(long long))) return false;
      copy_items<long long>(v, out);
      return true;
    case 'Q':
      if (!fits(sizeof(unsigned long long))) return false;
      copy_items<unsigned long long>(v, out);
      return true;
    case 'n':
      if (!fits(sizeof(Py_ssize_t))) return false;
      copy_items<Py_ssize_t>(v, out);
      return true;
    case 'N':
      if (!fits(sizeof(std::size_t))) return false;
      copy_items<std::size_t>(v, out);
      return true;
    default:
      return false;
  }
}

void check_sequence(PyObject* obj, const char* param) {
  if (PyUnicode_Check(obj) || !PySequence_Check(obj)) [[unlikely]]
    refuse(obj, param);
}

}  // namespace

namespace {

// The iteration path: each item as the iterator yields it.
template <class Out>
void numbers_from_items(PyObject* obj, const char* param, Out& out) {
  reserve_hint(out, obj);
  for_each_item(obj, param, [&](PyObject* item) {
    if (PyFloat_CheckExact(item)) [[likely]] {
      out.push_back(PyFloat_AS_DOUBLE(item));
      return false;
    }
    // __float__ may remove the item from the list it came from.
    Ref hold = Ref::borrow(item);
    out.push_back(to_double_slow(item, param));
    return true;
  });
}

}  // namespace

std::vector<double> numbers_from_sequence(PyObject* obj, const char* param) {
  check_sequence(obj, param);
  Ref keep = Ref::borrow(obj);  // callbacks may drop the caller's last reference
  std::vector<double> out;
  // After the str and sequence tests, in place of the length hint and the
  // items: nothing it skips has an observable effect for these exact types
  // (a pandas column's __len__ and __iter__ are pandas's own).
  BufferView view;
  if (Ref source = buffer_source(obj); source && view.acquire(source.get()) && read_buffer(view.get(), out, nullptr))
    return out;
  numbers_from_items(obj, param, out);
  return out;
}

NumberColumn::NumberColumn(PyObject* obj, const char* param) {
  check_sequence(obj, param);
  Ref keep = Ref::borrow(obj);
  regions::ColumnValues values;
  std::span<const double> in_place;
  // view_ holds its own reference to the exporter (a pandas column's array).
  if (Ref source = buffer_source(obj); source && view_.acquire(source.get())) {
    if (read_buffer(view_.get(), values, &in_place)) {
      if (in_place.data() != nullptr) {
        column_ = regions::Column::borrowed(in_place);  // read where it lies; view_ keeps it there
        return;
      }
      view_.release();
      column_ = regions::Column::owned(std::move(values));
      return;
    }
    view_.release();
  }
  numbers_from_items(obj, param, values);
  column_ = regions::Column::owned(std::move(values));
}

RegionRefs regions_from_sequence(PyObject* obj, PyTypeObject* cls, const char* param) {
  check_sequence(obj, param);
  Ref keep = Ref::borrow(obj);
  RegionRefs out;
  reserve_hint(out, obj);
  for_each_item(obj, param, [&](PyObject* item) {
    if (!PyObject_TypeCheck(item, cls)) [[unlikely]] {
      set_cast_error(item, cls);
      fail_argument(param);
    }
    out.push_back(Ref::borrow(item));
    return false;  // a type check runs no Python code
  });
  return out;
}

namespace {

// Adds `count` references to `flag` at once.  Counting per item makes every
// item wait on the previous store to the same reference count (about 1 ns a
// flag on 10^6 flags); one addition per block does the same.  Interpreters
// that keep a total of all references (debug builds) see each one counted,
// and from 3.12 the singletons are immortal, which Py_SET_REFCNT respects.
void add_references(PyObject* flag, std::size_t count) {
#ifdef Py_REF_DEBUG
  for (std::size_t k = 0; k < count; ++k) Py_INCREF(flag);
#else
  Py_SET_REFCNT(flag, Py_REFCNT(flag) + static_cast<Py_ssize_t>(count));
#endif
}

}  // namespace

PyObject* list_from_mask(std::span<const std::uint8_t> mask) {
  const std::size_t n = mask.size();
  Ref list = Ref::steal(PyList_New(0));
  if (!list) api_call_failed();
  PyObject* obj = list.get();
  if (n == 0) return list.release();
  // The item array is allocated here, as PyList_New would but without
  // zeroing it: that clears 8 bytes a flag (8 MB for 10^6 flags, a quarter
  // of an empty call's time on float64 arrays), and every slot is written
  // below before the list is seen.  The list's length follows the slots
  // filled, so a list released part way holds only what it owns.
  if (n > static_cast<std::size_t>(PY_SSIZE_T_MAX) / sizeof(PyObject*)) throw std::bad_alloc();
  auto* items = static_cast<PyObject**>(PyMem_Malloc(n * sizeof(PyObject*)));
  if (items == nullptr) throw std::bad_alloc();
  auto* as_list = reinterpret_cast<PyListObject*>(obj);
  as_list->ob_item = items;
  as_list->allocated = static_cast<Py_ssize_t>(n);
  // Signal handlers may run between blocks, so the list is hidden from the
  // collector (gc.get_objects() cannot hand it to Python code) until it is
  // full.
  PyObject_GC_UnTrack(obj);
  for (std::size_t begin = 0; begin < n; begin += kPollInterval) {
    if (begin) kSignalCheck();
    const std::size_t end = n - begin < kPollInterval ? n : begin + kPollInterval;
    // Every slot of the block is filled and its references are added before
    // the length takes it in and the next signal check runs.
    std::size_t ones = 0;
    for (std::size_t i = begin; i < end; ++i) {
      const bool flag = mask[i] != 0;
      items[i] = flag ? Py_True : Py_False;
      ones += flag;
    }
    add_references(Py_True, ones);
    add_references(Py_False, end - begin - ones);
    Py_SET_SIZE(as_list, static_cast<Py_ssize_t>(end));
  }
  PyObject_GC_Track(obj);
  return list.release();
}

}  // namespace capsift::py
