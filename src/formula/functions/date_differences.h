// The year fraction of YEARFRAC, shared with the functions that prorate by it (AMORLINC, AMORDEGRC).
#pragma once

#include "formula/formula_result.h"

#include <cstdint>

namespace vorpane {

// The years between two serials under a day-count basis 0 to 4 (30/360 US, actual/actual,
// actual/360, actual/365, 30/360 European), the same whichever date comes first; #NUM! for another
// basis or a serial without a date.
FormulaResult yearfrac_of_serials(int64_t start, int64_t end, int64_t basis);

}  // namespace vorpane
