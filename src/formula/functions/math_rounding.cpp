// Math functions: rounding (ROUND, ROUNDUP, TRUNC, INT, MROUND, CEILING, FLOOR and their .MATH
// names, the precise ceiling and floor groups, EVEN, ODD; ROUNDDOWN is one of the dispatcher's own
// arms), and the decimal rounding core they share with ROUNDDOWN and WorksheetFunction.Round
// (decimal_rounding.h): each rounds its number as the 15-digit decimal a cell shows, so
// ROUND(1.005, 2) is 1.01 and FLOOR(0.3, 0.1) is 0.3.
#include "formula/functions/decimal_rounding.h"
#include "formula/functions/families.h"
#include "formula/functions/math_args.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace vorpane {

// ---- Rounding a number as its decimal reads (decimal_rounding.h) --------------------------------
namespace {

// Powers of ten a double holds exactly: scaling by one of them rounds once.
constexpr double kExactPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                  1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kLastExactPow10 = 22;

constexpr uint64_t kIntPow10[] = {1ULL,
                                  10ULL,
                                  100ULL,
                                  1'000ULL,
                                  10'000ULL,
                                  100'000ULL,
                                  1'000'000ULL,
                                  10'000'000ULL,
                                  100'000'000ULL,
                                  1'000'000'000ULL,
                                  10'000'000'000ULL,
                                  100'000'000'000ULL,
                                  1'000'000'000'000ULL,
                                  10'000'000'000'000ULL,
                                  100'000'000'000'000ULL,
                                  1'000'000'000'000'000ULL};
constexpr double kDigits15Min = 1e14;
constexpr double kDigits15End = 1e15;

// x * 10^n for any n a decimal exponent of a double can need; split in two steps where 10^n alone
// would leave the doubles. An exact power is one rounding.
double scaled_by_pow10(double x, int64_t n) noexcept {
  if (n >= 0 && n <= kLastExactPow10) return x * kExactPow10[n];
  if (n < 0 && -n <= kLastExactPow10) return x / kExactPow10[-n];
  if (n > 300) return x * 1e300 * std::pow(10.0, static_cast<double>(n - 300));
  if (n < -300) return x / 1e300 / std::pow(10.0, static_cast<double>(-n - 300));
  return x * std::pow(10.0, static_cast<double>(n));
}

// A positive finite number as 15 significant digits: |x| ~ digits * 10^exponent with
// 10^14 <= digits < 10^15.
struct Decimal15 {
  uint64_t digits;
  int64_t exponent;
};

Decimal15 decimal15_of(double magnitude) noexcept {
  int64_t shift = 14 - static_cast<int64_t>(std::floor(std::log10(magnitude)));
  double digits = std::round(scaled_by_pow10(magnitude, shift));
  // log10 may land one off next to a power of ten, and rounding may carry to 10^15.
  if (digits >= kDigits15End) {
    --shift;
    digits = std::round(scaled_by_pow10(magnitude, shift));
  } else if (digits < kDigits15Min) {
    ++shift;
    digits = std::round(scaled_by_pow10(magnitude, shift));
  }
  if (digits >= kDigits15End) {  // 999999999999999.6 carried again
    --shift;
    digits = kDigits15Min;
  }
  return {static_cast<uint64_t>(digits), -shift};
}

// Applies the rounding of a discarded remainder to the kept magnitude.
uint64_t rounded_magnitude(uint64_t kept, bool any_remainder, bool half_or_more, bool negative,
                           DecimalRounding mode) noexcept {
  switch (mode) {
    case DecimalRounding::HalfAwayFromZero:
      return kept + (half_or_more ? 1 : 0);
    case DecimalRounding::AwayFromZero:
      return kept + (any_remainder ? 1 : 0);
    case DecimalRounding::TowardZero:
      return kept;
    case DecimalRounding::Down:
      return kept + (negative && any_remainder ? 1 : 0);
    case DecimalRounding::Up:
      return kept + (!negative && any_remainder ? 1 : 0);
  }
  return kept;
}

// The binary rounding of x at `places` (>= 0) decimal places, for a position past the 15 digits:
// only a number whose scaled value still has a binary fraction changes.
double binary_round_places(double x, int64_t places, DecimalRounding mode) noexcept {
  if (places > kLastExactPow10) return x;
  const double scaled = x * kExactPow10[places];
  if (std::fabs(scaled) >= 4503599627370496.0) return x;  // 2^52: no fraction left
  double whole = scaled;
  switch (mode) {
    case DecimalRounding::HalfAwayFromZero:
      whole = std::round(scaled);
      break;
    case DecimalRounding::AwayFromZero:
      whole = scaled < 0 ? std::floor(scaled) : std::ceil(scaled);
      break;
    case DecimalRounding::TowardZero:
      whole = std::trunc(scaled);
      break;
    case DecimalRounding::Down:
      whole = std::floor(scaled);
      break;
    case DecimalRounding::Up:
      whole = std::ceil(scaled);
      break;
  }
  return whole / kExactPow10[places];
}

}  // namespace

double round_decimal_places(double x, double digits, DecimalRounding mode) noexcept {
  if (!std::isfinite(x) || x == 0) return x;
  constexpr double kMinDigits = std::numeric_limits<int32_t>::min();
  constexpr double kMaxDigits = std::numeric_limits<int32_t>::max();
  const int64_t places = std::isnan(digits) ? 0 : static_cast<int64_t>(std::trunc(std::clamp(digits, kMinDigits, kMaxDigits)));
  const bool negative = x < 0;
  const Decimal15 decimal = decimal15_of(std::fabs(x));
  // The number of the 15 digits that lie right of the rounding position.
  const int64_t dropped = -places - decimal.exponent;
  if (dropped <= 0) return places >= 0 ? binary_round_places(x, places, mode) : x;
  uint64_t kept = 0;
  bool any_remainder = true;
  bool half_or_more = false;
  if (dropped <= 15) {
    const uint64_t unit = kIntPow10[dropped];
    kept = decimal.digits / unit;
    const uint64_t remainder = decimal.digits % unit;
    any_remainder = remainder != 0;
    half_or_more = remainder * 2 >= unit;
  }
  kept = rounded_magnitude(kept, any_remainder, half_or_more, negative, mode);
  if (kept == 0) return 0.0;
  // kept * 10^-places: a division by an exact power gives the double nearest the decimal.
  const double magnitude = scaled_by_pow10(static_cast<double>(kept), -places);
  return negative ? -magnitude : magnitude;
}

double decimal15_value(double x) noexcept {
  if (!std::isfinite(x) || x == 0) return x;
  const Decimal15 decimal = decimal15_of(std::fabs(x));
  const double magnitude = scaled_by_pow10(static_cast<double>(decimal.digits), decimal.exponent);
  return x < 0 ? -magnitude : magnitude;
}

double round_to_multiple(double x, double step, DecimalRounding mode) noexcept {
  const double multiples = round_decimal_places(x / step, 0, mode);
  return decimal15_value(multiples * step);
}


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
    {"CEILING", Arity::at_least(1, "CEILING"), eval_ceiling_floor, kCeiling},
    {"CEILING.MATH", Arity::at_least(1, "CEILING"), eval_ceiling_floor_math, kCeiling},
    {"FLOOR", Arity::at_least(1, "FLOOR"), eval_ceiling_floor, kFloor},
    {"FLOOR.MATH", Arity::at_least(1, "FLOOR"), eval_ceiling_floor_math, kFloor},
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
