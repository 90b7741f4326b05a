// Sequence arguments and list results.
//
// numbers_from_sequence and regions_from_sequence turn one bound argument into
// a C++ array, in this order of tests:
//   1. a str (or str subclass) is refused first, so "123" is never read as
//      the characters 1, 2, 3;
//   2. an object that fails PySequence_Check is refused with the cast error
//      naming collections.abc.Sequence (dict, set, generator, int, None...);
//   3. len() is only a capacity hint: a __len__ failing with an Exception
//      counts as 0 (KeyboardInterrupt, SystemExit and other BaseExceptions
//      propagate), and a length that lies gives exactly the items the
//      iterator yields.  A length of 2^60 items or more fails internally
//      with "capacity overflow"; a smaller hint that cannot be reserved is
//      simply not reserved;
//   4. the items are taken from the iterator one by one (an exact float is
//      read without a call), or read from a native buffer (below), whose
//      length passes the same 2^60 rule first;
//   5. on any failure everything collected so far is released, and the error
//      leaves through fail_argument() for the parameter.
// Long loops run the interpreter's signal handlers every 2^16 items; an
// exception they raise ends the conversion.
// Python code called back here (__len__, __iter__, __float__) may mutate the
// object being converted; the conversion sees whatever iteration yields and
// holds its own references to the object and to each item while it works.
#pragma once

#include <Python.h>

#include <cstdint>
#include <span>
#include <vector>

#include "lib/buffer.hpp"
#include "lib/call_frame.hpp"
#include "lib/ref.hpp"
#include "regions/batch_engine.hpp"

namespace capsift::py {

std::vector<double> numbers_from_sequence(PyObject* obj, const char* param);

// Strong references to the items, each checked to be of `cls`.
using RegionRefs = regions::ScratchVector<Ref>;
RegionRefs regions_from_sequence(PyObject* obj, PyTypeObject* cls, const char* param);

// The positions of a many-position call: read in place from an exact
// ndarray, array.array or memoryview holding a 1-D contiguous buffer of
// native doubles, or from the ndarray of such a pandas Series or Index (the
// view is held as long as this object lives), or converted like
// numbers_from_sequence.  The values, the errors and their
// order are those of the iteration path: the in-place read is taken only
// where iteration would yield the same floats and cannot fail.
class NumberColumn {
 public:
  NumberColumn(PyObject* obj, const char* param);
  NumberColumn(const NumberColumn&) = delete;
  NumberColumn& operator=(const NumberColumn&) = delete;

  // The column, for the engine; this object keeps any buffer it reads.
  regions::Column take() noexcept { return std::move(column_); }

 private:
  BufferView view_;
  regions::Column column_;
};

// The conversions of bound parameter i, named by its description.
inline std::vector<double> numbers_argument(const Bound& b, std::size_t i) {
  return numbers_from_sequence(b[i], b.name(i));
}
inline NumberColumn column_argument(const Bound& b, std::size_t i) { return NumberColumn(b[i], b.name(i)); }
inline RegionRefs regions_argument(const Bound& b, std::size_t i, PyTypeObject* cls) {
  return regions_from_sequence(b[i], cls, b.name(i));
}

// A new list of the True/False singletons, one per flag.
PyObject* list_from_mask(std::span<const std::uint8_t> mask);

}  // namespace capsift::py
