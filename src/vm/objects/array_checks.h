// Subscript checks of VBA array reads and writes, with the failure detail the diagnosis reports.
#pragma once

#include "types/result.h"
#include "types/value.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace vorpane {

struct VmState;

// Success when every subscript lies within its bound. Otherwise "Subscript out of range": with the
// right number of subscripts the first offending one is recorded (name, subscript, that dimension's
// lower bound and length); with a wrong number the failure details are cleared.
Result<void> check_array_subscripts(VmState& state, std::string_view array_name, std::span<const int64_t> subscripts,
                                    std::span<const ArrayBound> bounds);

}  // namespace vorpane
