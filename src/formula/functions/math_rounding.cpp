// Math functions: rounding (ROUND, ROUNDUP, TRUNC, INT, MROUND, CEILING, FLOOR and their .MATH
// names, the precise ceiling and floor groups, EVEN, ODD; ROUNDDOWN is one of the dispatcher's own
// arms), over the decimal rounding core (types/decimal_rounding.h): each rounds its number as the
// 15-digit decimal a cell shows, so ROUND(1.005, 2) is 1.01 and FLOOR(0.3, 0.1) is 0.3.
#include "types/decimal_rounding.h"
#include "formula/functions/families.h"
#include "formula/functions/math_args.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace vorpane {

// ---- The worksheet functions --------------------------------------------------------------------

namespace {

// +1 when the sign bit is clear, -1 when it is set, NaN for NaN.
double sign_of(double x) {
  if (std::isnan(x)) return x;
  return std::signbit(x) ? -1.0 : 1.0;
}

// ROUND, ROUNDUP and TRUNC: a number and a count of decimal places (TRUNC's defaults to
// 0); the selector's value is the DecimalRounding.
FormulaResult eval_round_places(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  auto x = eval_number_arg(args[0], cells);
  if (!x) return fail(std::move(x.error()));
  double digits = 0;
  if (args.size() >= 2) {
    auto d = eval_number_arg(args[1], cells);
    if (!d) return fail(std::move(d.error()));
    digits = *d;
  }
  return formula_number_value(round_decimal_places(*x, digits, static_cast<DecimalRounding>(selector.value)));
}

FormulaResult fn_int(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto x = eval_number_arg(args[0], cells);
  if (!x) return fail(std::move(x.error()));
  return formula_number_value(round_decimal_places(*x, 0, DecimalRounding::Down));
}

FormulaResult fn_mround(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto x = eval_number_arg(args[0], cells);
  if (!x) return fail(std::move(x.error()));
  auto m = eval_number_arg(args[1], cells);
  if (!m) return fail(std::move(m.error()));
  if (*m == 0) return Value::integer(0);
  if ((*m < 0) != (*x < 0)) return Value::error(ErrorCode::Num);
  return formula_number_value(round_to_multiple(*x, *m, DecimalRounding::HalfAwayFromZero));
}

// The number and the significance (default 1) of the ceiling and floor functions.
struct RoundingStep {
  double x = 0;
  double step = 1;
};

Result<RoundingStep> read_rounding_step(FormulaArgs args, const SheetCells& cells) {
  RoundingStep out;
  auto x = eval_number_arg(args[0], cells);
  if (!x) return fail(std::move(x.error()));
  out.x = *x;
  if (args.size() >= 2) {
    auto step = eval_number_arg(args[1], cells);
    if (!step) return fail(std::move(step.error()));
    out.step = *step;
  }
  return out;
}

// CEILING and FLOOR (the flag selects the ceiling): multiples of the significance toward plus
// (minus) infinity; a negative number with a negative significance goes away from zero (toward
// zero) as the quotient is positive. A positive number with a negative significance is #NUM!; a
// significance of 0 gives 0 for CEILING and #DIV/0! for FLOOR.
FormulaResult eval_ceiling_floor(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  auto in = read_rounding_step(args, cells);
  if (!in) return fail(std::move(in.error()));
  const auto [x, step] = *in;
  if (x == 0) return Value::integer(0);
  if (step == 0) return selector.flag ? Value::integer(0) : Value::error(ErrorCode::DivZero);
  if (x > 0 && step < 0) return Value::error(ErrorCode::Num);
  const DecimalRounding mode = selector.flag ? DecimalRounding::Up : DecimalRounding::Down;
  return formula_number_value(round_to_multiple(x, step, mode));
}

// CEILING.MATH and FLOOR.MATH (the flag selects the ceiling): the significance's sign is dropped;
// a non-zero mode turns a negative number's rounding around (away from zero for the ceiling,
// toward zero for the floor).
FormulaResult eval_ceiling_floor_math(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  auto in = read_rounding_step(args, cells);
  if (!in) return fail(std::move(in.error()));
  bool reverse = false;
  if (args.size() >= 3) {
    auto mode = eval_number_arg(args[2], cells);
    if (!mode) return fail(std::move(mode.error()));
    reverse = *mode != 0;
  }
  const double x = in->x;
  const double step = std::fabs(in->step);
  if (x == 0 || step == 0) return Value::integer(0);
  DecimalRounding mode = selector.flag ? DecimalRounding::Up : DecimalRounding::Down;
  if (x < 0 && reverse) mode = selector.flag ? DecimalRounding::AwayFromZero : DecimalRounding::TowardZero;
  return formula_number_value(round_to_multiple(x, step, mode));
}

// The precise groups: the significance's sign is dropped. The flag selects the ceiling.
FormulaResult eval_precise_ceiling_floor(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  auto in = read_rounding_step(args, cells);
  if (!in) return fail(std::move(in.error()));
  const double x = in->x;
  const double step = std::fabs(in->step);
  if (!std::isfinite(x) || !std::isfinite(step)) return Value::error(ErrorCode::Num);
  if (x == 0 || step == 0) return Value::integer(0);
  return formula_number_value(
      round_to_multiple(x, step, selector.flag ? DecimalRounding::Up : DecimalRounding::Down));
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

constexpr FunctionSelector rounding(DecimalRounding mode) { return {.value = static_cast<int64_t>(mode)}; }

constexpr FunctionEntry kMathRoundingFunctions[] = {
    {"ROUND", Arity::exactly(2), eval_round_places, rounding(DecimalRounding::HalfAwayFromZero)},
    {"ROUNDUP", Arity::exactly(2), eval_round_places, rounding(DecimalRounding::AwayFromZero)},
    {"TRUNC", Arity::between(1, 2), eval_round_places, rounding(DecimalRounding::TowardZero)},
    {"INT", Arity::exactly(1), fn_int},
    {"MROUND", Arity::exactly(2), fn_mround},
    {"CEILING", Arity::exactly(2), eval_ceiling_floor, kCeiling},
    {"CEILING.MATH", Arity::between(1, 3), eval_ceiling_floor_math, kCeiling},
    {"FLOOR", Arity::exactly(2), eval_ceiling_floor, kFloor},
    {"FLOOR.MATH", Arity::between(1, 3), eval_ceiling_floor_math, kFloor},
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
