// What evaluating a formula node or a worksheet function gives: a Value (spreadsheet errors are
// Value::Error and flow on as data) or a failure message for misuse (argument counts, kinds,
// limits), which ends the evaluation unless a function such as IFERROR catches it.
#pragma once

#include "types/result.h"
#include "types/value.h"

namespace vorpane {

using FormulaResult = Result<Value>;

// The number rule: a float with no fractional part and a magnitude of at most 2^63 becomes an
// Integer (converted with saturation, so 2^63 gives 9223372036854775807 and -0.0 gives 0); any
// other float (a fraction, a larger magnitude, an infinity, NaN) stays a Float.
Value formula_number_value(double x);

}  // namespace vorpane
