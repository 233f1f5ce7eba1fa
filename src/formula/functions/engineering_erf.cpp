// Engineering functions: ERF, ERFC (and their .PRECISE names, which behave exactly alike), DELTA
// and GESTEP. The error function is the rational approximation shared with the normal
// distribution (absolute error about 1.5e-7), so ERFC(6) is exactly 0.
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
  const double v = args.size() == 1 ? erf_approx(a[0]) : erf_approx(a[1]) - erf_approx(a[0]);
  if (!std::isfinite(v)) return num_error();
  return Value::number(v);
}

FormulaResult fn_erfc(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[1];
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  const double v = 1 - erf_approx(a[0]);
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
    {"ERF", Arity::between(1, 2, "ERF"), fn_erf},
    {"ERF.PRECISE", Arity::between(1, 2, "ERF"), fn_erf},
    {"ERFC", Arity::exactly(1, "ERFC"), fn_erfc},
    {"ERFC.PRECISE", Arity::exactly(1, "ERFC"), fn_erfc},
    {"DELTA", Arity::between(1, 2), fn_compare, {.flag = false}},
    {"GESTEP", Arity::between(1, 2), fn_compare, {.flag = true}},
};

}  // namespace

FunctionTable error_function_functions() { return kErrorFunctionFunctions; }

}  // namespace vorpane
