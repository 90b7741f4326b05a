// The batch functions apply_apertures, apply_annuli and apply_polygons: the
// union of the membership masks of a list of regions of one kind over many
// positions.  Each binds, converts its arguments in order (ras, decs, the
// region list with every element's class checked), hands the positions and
// the records to the batch engine (regions/batch_engine.hpp) and builds the
// list: one flag per element of `ras`.
#pragma once

#include <Python.h>

#include <span>

namespace capsift::py {

// The three functions' method definitions, docstrings derived from their
// descriptions; module init registers them in this order.
std::span<PyMethodDef> batch_functions() noexcept;

}  // namespace capsift::py
