// Ref: the one owner of a strong reference to a Python object.
//
// Boundary code never calls Py_DECREF by hand: every new reference is wrapped
// in a Ref the moment it is obtained, so an exception thrown on any later line
// releases it.  Construction is explicit about ownership:
//   Ref::steal(p)   takes over a new reference (the result of a "new reference"
//                   API call); p may be null, which callers test with `!ref`.
//   Ref::borrow(p)  takes an extra reference to a borrowed object.
// A Ref moves and never copies, so a reference cannot be released twice.
// Borrowed parameters stay plain PyObject*, and say so in their names or
// comments.
#pragma once

#include <Python.h>

#include <utility>

namespace capsift::py {

class Ref {
 public:
  Ref() noexcept = default;
  static Ref steal(PyObject* p) noexcept { return Ref(p); }
  static Ref borrow(PyObject* p) noexcept {
    Py_XINCREF(p);
    return Ref(p);
  }

  Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  Ref& operator=(Ref&& other) noexcept {
    if (this != &other) {
      PyObject* old = std::exchange(p_, std::exchange(other.p_, nullptr));
      Py_XDECREF(old);
    }
    return *this;
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() { Py_XDECREF(p_); }

  PyObject* get() const noexcept { return p_; }
  // Hands the reference to the caller (for returning a result to CPython, or
  // to an API that steals).
  [[nodiscard]] PyObject* release() noexcept { return std::exchange(p_, nullptr); }
  explicit operator bool() const noexcept { return p_ != nullptr; }

 private:
  explicit Ref(PyObject* p) noexcept : p_(p) {}
  PyObject* p_ = nullptr;
};

}  // namespace capsift::py
