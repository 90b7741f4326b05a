#include "failure.hpp"

namespace capsift {

void fail_internal(std::string text, std::source_location where) { throw InternalError(std::move(text), where); }

}  // namespace capsift
