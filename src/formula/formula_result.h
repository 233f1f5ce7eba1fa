// What evaluating a formula node or a worksheet function gives: a Value (spreadsheet errors are
// Value::Error and flow on as data) or a failure message. A function's failure (argument counts,
// kinds) becomes the call's error value as the evaluator settles it (formula/formula_failure.h);
// only a stop of the work or a size limit goes on up as a failure and ends the recalculation.
#pragma once

#include "types/result.h"
#include "types/value.h"

namespace vorpane {

using FormulaResult = Result<Value>;

// The number rule: a float with no fractional part and a magnitude of at most 2^63 becomes an
// Integer (converted with saturation, so 2^63 gives 9223372036854775807 and -0.0 gives 0); an
// infinity or NaN, which no cell holds, is #NUM!; any other float (a fraction, a larger magnitude)
// stays a Float.
Value formula_number_value(double x);

}  // namespace vorpane
