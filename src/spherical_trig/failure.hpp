// Internal failures of the native core.
//
// A broken precondition inside the geometry (a query radius outside [0, 180],
// vertex arrays of unequal length, an empty polygon ring, an out-of-range
// candidate index) is not a user error that Python code can meaningfully
// handle: it is reported as `InternalFailure` by the Python boundary.  The
// core itself knows nothing about Python, so it throws `InternalError`, which
// carries the failure text and the source location where it arose.
//
// The text is composed only on the failing branch: callers test the condition
// inline and call one of the [[gnu::cold]] helpers below, so the hot path
// carries no string work.
#pragma once

#include <exception>
#include <source_location>
#include <string>

namespace capsift {

class InternalError final : public std::exception {
 public:
  InternalError(std::string text, std::source_location where) : text_(std::move(text)), where_(where) {}

  const char* what() const noexcept override { return text_.c_str(); }
  const std::string& text() const noexcept { return text_; }
  const std::source_location& where() const noexcept { return where_; }

 private:
  std::string text_;
  std::source_location where_;
};

// Throws InternalError with `text`, recording the caller's source location.
[[noreturn, gnu::cold]] void fail_internal(std::string text,
                                           std::source_location where = std::source_location::current());

}  // namespace capsift
