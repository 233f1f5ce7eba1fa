// Math functions: rounding (ROUND, ROUNDUP, TRUNC, INT, MROUND, CEILING, FLOOR and their .MATH
// names, the precise ceiling and floor groups, EVEN, ODD). Plain double arithmetic with the C
// runtime's floor, ceil, trunc and round and no decimal correction, so ROUND(1.005, 2) is 1: the
// product 1.005 * 100 already lies below 100.5.
#include "formula/functions/families.h"
#include "formula/functions/math_args.h"

#include <algorithm>
#include <cmath>

namespace vorpane {
namespace {

// The scale 10^d of a digit count: saturated to the signed 32-bit range (NaN 0), truncated.
Result<double> eval_digit_scale(const FormulaExpr& arg, const SheetCells& cells) {
  auto digits = eval_number_arg(arg, cells);
  if (!digits) return digits;
  double d = std::isnan(*digits) ? 0.0 : std::clamp(*digits, -2147483648.0, 2147483647.0);
  d = std::trunc(d);
  return std::pow(10.0, d);
}

// +1 when the sign bit is clear, -1 when it is set, NaN for NaN.
double sign_of(double x) {
  if (std::isnan(x)) return x;
  return std::signbit(x) ? -1.0 : 1.0;
}

FormulaResult fn_round(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto x = eval_number_arg(args[0], cells);
  if (!x) return fail(std::move(x.error()));
  auto f = eval_digit_scale(args[1], cells);
  if (!f) return fail(std::move(f.error()));
  return formula_number_value(std::round(*x * *f) / *f);
}

FormulaResult fn_roundup(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto x = eval_number_arg(args[0], cells);
  if (!x) return fail(std::move(x.error()));
  auto f = eval_digit_scale(args[1], cells);
  if (!f) return fail(std::move(f.error()));
  const double scaled = *x * *f;
  return formula_number_value((*x >= 0 ? std::ceil(scaled) : std::floor(scaled)) / *f);
}

FormulaResult fn_trunc(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto x = eval_number_arg(args[0], cells);
  if (!x) return fail(std::move(x.error()));
  double f = 1.0;
  if (args.size() == 2) {
    auto scale = eval_digit_scale(args[1], cells);
    if (!scale) return fail(std::move(scale.error()));
    f = *scale;
  }
  return formula_number_value(sign_of(*x) * std::floor(std::fabs(*x) * f) / f);
}

FormulaResult fn_int(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto x = eval_number_arg(args[0], cells);
  if (!x) return fail(std::move(x.error()));
  return formula_number_value(std::floor(*x));
}

FormulaResult fn_mround(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto x = eval_number_arg(args[0], cells);
  if (!x) return fail(std::move(x.error()));
  auto m = eval_number_arg(args[1], cells);
  if (!m) return fail(std::move(m.error()));
  if (*m == 0) return Value::integer(0);
  if ((*m < 0) != (*x < 0)) return Value::error(ErrorCode::Num);
  return formula_number_value(std::round(*x / *m) * *m);
}

// CEILING and FLOOR with their .MATH names: the significance defaults to 1 and any argument after
// it (the mode of the .MATH forms) is never evaluated. No sign rule: a negative significance just
// divides and multiplies. The flag selects the ceiling.
FormulaResult eval_ceiling_floor(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  auto x = eval_number_arg(args[0], cells);
  if (!x) return fail(std::move(x.error()));
  double s = 1.0;
  if (args.size() >= 2) {
    auto significance = eval_number_arg(args[1], cells);
    if (!significance) return fail(std::move(significance.error()));
    s = *significance;
  }
  if (s == 0) return Value::integer(0);
  const double q = *x / s;
  return formula_number_value((selector.flag ? std::ceil(q) : std::floor(q)) * s);
}

// The precise groups: the significance's sign is dropped. The flag selects the ceiling.
FormulaResult eval_precise_ceiling_floor(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  auto x = eval_number_arg(args[0], cells);
  if (!x) return fail(std::move(x.error()));
  double s = 1.0;
  if (args.size() == 2) {
    auto significance = eval_number_arg(args[1], cells);
    if (!significance) return fail(std::move(significance.error()));
    s = std::fabs(*significance);
  }
  if (!std::isfinite(*x) || !std::isfinite(s)) return Value::error(ErrorCode::Num);
  if (*x == 0 || s == 0) return Value::integer(0);
  const double q = *x / s;
  return formula_number_value(s * (selector.flag ? std::ceil(q) : std::floor(q)));
}

// EVEN (flag clear) and ODD (flag set): away from zero to the next whole number of that parity.
FormulaResult eval_even_odd(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  auto x = eval_number_arg(args[0], cells);
  if (!x) return fail(std::move(x.error()));
  if (!std::isfinite(*x)) return Value::error(ErrorCode::Num);
  double c = std::ceil(std::fabs(*x));
  const bool k_odd = (truncate_to_i64(c) & 1) != 0;
  if (k_odd != selector.flag) c += 1;
  return formula_number_value(c * sign_of(*x));
}

constexpr FunctionSelector kCeiling{.flag = true};
constexpr FunctionSelector kFloor{.flag = false};
constexpr FunctionSelector kOdd{.flag = true};
constexpr FunctionSelector kEven{.flag = false};

constexpr FunctionEntry kMathRoundingFunctions[] = {
    {"ROUND", Arity::exactly(2), fn_round},
    {"ROUNDUP", Arity::exactly(2), fn_roundup},
    {"TRUNC", Arity::between(1, 2), fn_trunc},
    {"INT", Arity::exactly(1), fn_int},
    {"MROUND", Arity::exactly(2), fn_mround},
    {"CEILING", Arity::at_least(1, "CEILING"), eval_ceiling_floor, kCeiling},
    {"CEILING.MATH", Arity::at_least(1, "CEILING"), eval_ceiling_floor, kCeiling},
    {"FLOOR", Arity::at_least(1, "FLOOR"), eval_ceiling_floor, kFloor},
    {"FLOOR.MATH", Arity::at_least(1, "FLOOR"), eval_ceiling_floor, kFloor},
    {"CEILING.PRECISE", Arity::between(1, 2, "CEILING.PRECISE"), eval_precise_ceiling_floor, kCeiling},
    {"ISO.CEILING", Arity::between(1, 2, "CEILING.PRECISE"), eval_precise_ceiling_floor, kCeiling},
    {"ECMA.CEILING", Arity::between(1, 2, "CEILING.PRECISE"), eval_precise_ceiling_floor, kCeiling},
    {"FLOOR.PRECISE", Arity::between(1, 2, "FLOOR.PRECISE"), eval_precise_ceiling_floor, kFloor},
    {"ISO.FLOOR", Arity::between(1, 2, "FLOOR.PRECISE"), eval_precise_ceiling_floor, kFloor},
    {"EVEN", Arity::exactly(1), eval_even_odd, kEven},
    {"ODD", Arity::exactly(1), eval_even_odd, kOdd},
};

}  // namespace

FunctionTable math_rounding_functions() { return kMathRoundingFunctions; }

}  // namespace vorpane
