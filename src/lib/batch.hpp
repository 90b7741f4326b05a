// The batch functions apply_apertures, apply_annuli and apply_polygons:
// the union of the membership masks of a list of regions of one kind over
// many positions, with one point index per call shared by every region.
#pragma once

#include <Python.h>

namespace capsift::py {

PyObject* apply_apertures(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept;
PyObject* apply_annuli(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept;
PyObject* apply_polygons(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept;

}  // namespace capsift::py
