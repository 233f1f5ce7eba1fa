// Numbers written as text with a fixed number of decimals: the formatter shared by FIXED and
// DOLLAR.
#pragma once

#include "types/result.h"

#include <cstdint>
#include <string>

namespace vorpane {

// The number rounded half away from zero to `decimals` places (negative: to tens, hundreds ...),
// then written correctly rounded with exactly that many decimals (none below 0, as the shortest
// text), digits grouped by "," unless `no_commas`. Fails with "FIXED: invalid number of decimals"
// for a number that is not finite or decimals outside -100 to 100.
Result<std::string> format_fixed_decimals(double number, int32_t decimals, bool no_commas);

}  // namespace vorpane
