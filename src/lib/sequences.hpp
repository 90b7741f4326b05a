// Sequence arguments and list results.
//
// numbers_from_sequence and regions_from_sequence turn one bound argument into
// a C++ array, in this order of tests:
//   1. a str (or str subclass) is refused first, so "123" is never read as
//      the characters 1, 2, 3;
//   2. an object that fails PySequence_Check is refused with the cast error
//      naming collections.abc.Sequence (dict, set, generator, int, None...);
//   3. len() is only a capacity hint: a failing __len__ counts as 0, and a
//      length that lies gives exactly the items the iterator yields.  A length
//      of 2^60 items or more fails internally with "capacity overflow"; a
//      smaller hint that cannot be reserved is simply not reserved;
//   4. the items are taken from the iterator one by one (an exact float is
//      read without a call);
//   5. on any failure everything collected so far is released, and the error
//      leaves through argument_error() for the parameter.
// Python code called back here (__len__, __iter__, __float__) may mutate the
// object being converted; the conversion sees whatever iteration yields and
// holds its own references to the object and to each item while it works.
#pragma once

#include <Python.h>

#include <cstdint>
#include <span>
#include <vector>

#include "lib/ref.hpp"

namespace capsift::py {

std::vector<double> numbers_from_sequence(PyObject* obj, const char* param);

// Strong references to the items, each checked to be of `cls`.
std::vector<Ref> regions_from_sequence(PyObject* obj, PyTypeObject* cls, const char* param);

// A new list of the True/False singletons, one per flag.
PyObject* list_from_mask(std::span<const std::uint8_t> mask);

}  // namespace capsift::py
