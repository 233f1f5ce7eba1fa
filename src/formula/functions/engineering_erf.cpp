// Engineering functions: ERF (from 0, or between two limits), ERF.PRECISE (from 0 only), ERFC and
// ERFC.PRECISE, DELTA and GESTEP. The error function is the full-precision one shared with the
// normal distribution.
#include "formula/functions/distribution_kernels.h"
#include "formula/functions/families.h"
#include "formula/functions/function_values.h"
#include "formula/functions/math_args.h"

#include <cmath>

namespace vorpane {
namespace {

FormulaResult fn_erf(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[2] = {0, 0};  // lower limit, upper limit
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  double v = 0;
  if (args.size() == 1) {
    v = erf_value(a[0]);
  } else if (a[0] > 0 && a[1] > 0) {
    // Both limits in the upper tail: the difference of the complements keeps its digits.
    v = erfc_value(a[0]) - erfc_value(a[1]);
  } else {
    v = erf_value(a[1]) - erf_value(a[0]);
  }
  if (!std::isfinite(v)) return num_error();
  return Value::number(v);
}

FormulaResult fn_erfc(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[1];
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  const double v = erfc_value(a[0]);
  if (!std::isfinite(v)) return num_error();
  return Value::number(v);
}

// DELTA (flag false: equal) and GESTEP (true: at least the step); the second number defaults to 0.
FormulaResult fn_compare(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  double a[2] = {0, 0};
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  if (!std::isfinite(a[0]) || !std::isfinite(a[1])) return num_error();
  const bool yes = selector.flag ? a[0] >= a[1] : a[0] == a[1];
  return Value::integer(yes ? 1 : 0);
}

constexpr FunctionEntry kErrorFunctionFunctions[] = {
    {"ERF", Arity::between(1, 2), fn_erf},
    {"ERF.PRECISE", Arity::exactly(1), fn_erf},
    {"ERFC", Arity::exactly(1), fn_erfc},
    {"ERFC.PRECISE", Arity::exactly(1), fn_erfc},
    {"DELTA", Arity::between(1, 2), fn_compare, {.flag = false}},
    {"GESTEP", Arity::between(1, 2), fn_compare, {.flag = true}},
};

}  // namespace

FunctionTable error_function_functions() { return kErrorFunctionFunctions; }

}  // namespace vorpane
