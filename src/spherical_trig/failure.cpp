/*
 * Raises the core's failures as exceptions, moving the text into them.
 */
#include "failure.hpp"

namespace capsift {

void fail_internal(std::string text, SourceLocation where) { throw InternalError(std::move(text), where); }

}  // namespace capsift
