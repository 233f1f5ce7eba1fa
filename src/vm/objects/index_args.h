// Index arguments of the object model and of Not: a value as a whole number.
#pragma once

#include "types/result.h"
#include "types/value.h"

#include <cstdint>

namespace vorpane {

// True -1, False 0; any other value's number (its conversion failure is the result) rounded half
// to even and saturated to 64 bits (NaN 0).
Result<int64_t> vba_index_arg(const Value& v);

}  // namespace vorpane
