// BufferView: the one owner of an acquired Py_buffer.
//
// acquire() asks the exporter for a strided, formatted, read-only view; the
// view (and with it the exporter's memory, which cannot be resized while it
// is exported) is held until release() or destruction.  A failed acquire
// clears its error: the caller falls back to iteration, which raises
// whatever applies.
#pragma once

#include <Python.h>

namespace capsift::py {

class BufferView {
 public:
  BufferView() = default;
  BufferView(const BufferView&) = delete;
  BufferView& operator=(const BufferView&) = delete;
  ~BufferView() { release(); }

  // False (nothing pending) if obj exports no such buffer.
  bool acquire(PyObject* obj) noexcept {
    release();
    if (PyObject_GetBuffer(obj, &view_, PyBUF_RECORDS_RO) < 0) {
      PyErr_Clear();
      return false;
    }
    held_ = true;
    return true;
  }
  void release() noexcept {
    if (held_) PyBuffer_Release(&view_);
    held_ = false;
  }
  const Py_buffer& get() const noexcept { return view_; }

 private:
  Py_buffer view_{};
  bool held_ = false;
};

}  // namespace capsift::py
