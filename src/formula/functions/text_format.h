// Numbers written as text with a fixed number of decimals: FIXED and DOLLAR.
#pragma once

#include "types/result.h"

#include <cstdint>
#include <string>

namespace vorpane {

// The number rounded half away from zero to `decimals` places (negative: to tens, hundreds ...) as
// the number formatter shows it with exactly that many decimals ("#,##0.00", "0.0"), digits
// grouped by "," unless `no_commas`; with `currency`, DOLLAR's "$#,##0.00;($#,##0.00)". Fails
// with "FIXED: invalid number of decimals" for a number that is not finite or decimals outside
// -100 to 100.
Result<std::string> format_fixed_decimals(double number, int32_t decimals, bool no_commas, bool currency);

}  // namespace vorpane
