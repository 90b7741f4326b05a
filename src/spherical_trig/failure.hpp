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
// inline and call a [[gnu::cold]] helper, so the hot path carries no string
// work.  A cold helper takes the caller's SourceLocation (defaulted at
// the call) and passes it on, so that a report names the line whose
// precondition broke, not the helper.
#pragma once

#include <exception>
#include <string>

namespace capsift {

// Where a failure arose.  current() is evaluated at the call, as a default
// argument, so a cold helper that takes a SourceLocation and passes it on
// reports its caller's line.  Written on the compilers' builtins rather than
// SourceLocation, which clang before 15 cannot build with libstdc++.
// File names are relative to the project root through -ffile-prefix-map.
struct SourceLocation {
  const char* file = "";
  unsigned line = 0;
  const char* function = "";

  static constexpr SourceLocation current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE(),
                                          const char* function = __builtin_FUNCTION()) noexcept {
    return SourceLocation{file, line, function};
  }
};

class InternalError final : public std::exception {
 public:
  InternalError(std::string text, SourceLocation where) : text_(std::move(text)), where_(where) {}

  const char* what() const noexcept override { return text_.c_str(); }
  const std::string& text() const noexcept { return text_; }
  const SourceLocation& where() const noexcept { return where_; }

 private:
  std::string text_;
  SourceLocation where_;
};

// Throws InternalError with `text`, recording the caller's source location.
[[noreturn, gnu::cold]] void fail_internal(std::string text, SourceLocation where = SourceLocation::current());

}  // namespace capsift
