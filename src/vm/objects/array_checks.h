// Subscript checks of VBA array reads and writes, with the failure detail the diagnosis reports.
#pragma once

#include "types/result.h"
#include "types/value.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace vorpane {

struct VmState;

// Called after an array access failed; always "Subscript out of range". With the right number of
// subscripts the first one outside its bound is recorded (name, subscript, that dimension's lower
// bound and length); with a wrong number, or none outside, the failure details are cleared.
Result<void> check_array_subscripts(VmState& state, std::string_view array_name, std::span<const int64_t> subscripts,
                                    std::span<const ArrayBound> bounds);

}  // namespace vorpane
