// Math functions: elementary and trigonometric (ABS, SIGN, PI, SQRT, SQRTPI, EXP, LN, LOG, LOG10,
// POWER, MOD, QUOTIENT, the simple trigonometric functions, ATAN2, and the reciprocal and
// hyperbolic functions SEC ... ACOTH). The C runtime's double functions are used exactly as they
// are: several results (LOG(1000) just below 3, TAN of pi/2 a whole number, COT of pi/4 just above
// 1) depend on that operation sequence, so no "more accurate" formulation replaces them.
#include "formula/formula_eval.h"
#include "formula/functions/families.h"
#include "formula/functions/math_args.h"

#include <cmath>
#include <expected>

namespace vorpane {
namespace {

constexpr double kPi = 3.141592653589793;

FormulaResult fn_abs(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto x = eval_number_arg(args[0], cells);
  if (!x) return fail(std::move(x.error()));
  return formula_number_value(std::fabs(*x));
}

FormulaResult fn_sign(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto x = eval_number_arg(args[0], cells);
  if (!x) return fail(std::move(x.error()));
  return Value::integer(*x > 0 ? 1 : (*x < 0 ? -1 : 0));
}

FormulaResult fn_pi(FormulaArgs, const SheetCells&, const FunctionSelector&) { return Value::number(kPi); }

FormulaResult fn_sqrt(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto x = eval_number_arg(args[0], cells);
  if (!x) return fail(std::move(x.error()));
  if (*x < 0) return Value::error(ErrorCode::Num);
  return formula_number_value(std::sqrt(*x));
}

FormulaResult fn_sqrtpi(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto x = eval_number_arg(args[0], cells);
  if (!x) return fail(std::move(x.error()));
  if (!std::isfinite(*x) || *x < 0) return Value::error(ErrorCode::Num);
  return formula_number_value(std::sqrt(*x * kPi));
}

FormulaResult fn_exp(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto x = eval_number_arg(args[0], cells);
  if (!x) return fail(std::move(x.error()));
  return Value::number(std::exp(*x));
}

FormulaResult fn_ln(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto x = eval_number_arg(args[0], cells);
  if (!x) return fail(std::move(x.error()));
  if (*x <= 0) return Value::error(ErrorCode::Num);
  return Value::number(std::log(*x));
}

FormulaResult fn_log10(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto x = eval_number_arg(args[0], cells);
  if (!x) return fail(std::move(x.error()));
  if (*x <= 0) return Value::error(ErrorCode::Num);
  return Value::number(std::log10(*x));
}

// The base is evaluated only once x is known to be positive; arguments after it never are.
FormulaResult fn_log(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto x = eval_number_arg(args[0], cells);
  if (!x) return fail(std::move(x.error()));
  if (*x <= 0) return Value::error(ErrorCode::Num);
  double base = 10.0;
  if (args.size() >= 2) {
    auto b = eval_number_arg(args[1], cells);
    if (!b) return fail(std::move(b.error()));
    if (*b <= 0) return Value::error(ErrorCode::Num);
    base = *b;
  }
  if (base == 1) return Value::error(ErrorCode::Num);
  return Value::number(std::log(*x) / std::log(base));
}

// 0 to a negative power is a division by zero and 0 to the power 0 has no value (#NUM!); any other
// result past the doubles (a negative base to a fraction, an overflow) is #NUM!.
FormulaResult fn_power(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto xy = eval_args_to_numbers(args, cells);
  if (!xy) return fail(std::move(xy.error()));
  if ((*xy)[0] == 0 && (*xy)[1] < 0) return Value::error(ErrorCode::DivZero);
  if ((*xy)[0] == 0 && (*xy)[1] == 0) return Value::error(ErrorCode::Num);
  return formula_number_value(std::pow((*xy)[0], (*xy)[1]));
}

// The result takes the sign of the divisor: MOD(-3, 2) is 1.
FormulaResult fn_mod(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto nd = eval_args_to_numbers(args, cells);
  if (!nd) return fail(std::move(nd.error()));
  const double n = (*nd)[0];
  const double d = (*nd)[1];
  if (d == 0) return Value::error(ErrorCode::DivZero);
  return formula_number_value(n - std::floor(n / d) * d);
}

FormulaResult fn_quotient(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto nd = eval_args_to_numbers(args, cells);
  if (!nd) return fail(std::move(nd.error()));
  if ((*nd)[1] == 0) return Value::error(ErrorCode::DivZero);
  return Value::integer(truncate_to_i64(std::trunc((*nd)[0] / (*nd)[1])));
}

// SIN, COS, TAN, ASIN, ACOS, ATAN, DEGREES and RADIANS: the selector carries the function.
FormulaResult eval_unary_trig(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  auto x = eval_number_arg(args[0], cells);
  if (!x) return fail(std::move(x.error()));
  return formula_number_value(selector.real(*x));
}

// ATAN2(x, y) is the angle of the point (x, y).
FormulaResult fn_atan2(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto xy = eval_args_to_numbers(args, cells);
  if (!xy) return fail(std::move(xy.error()));
  const double x = (*xy)[0];
  const double y = (*xy)[1];
  if (x == 0 && y == 0) return Value::error(ErrorCode::DivZero);
  return Value::number(std::atan2(y, x));
}

// One reciprocal or hyperbolic function: its value, or the error value of its own domain check.
using CheckedReal = std::expected<double, ErrorCode> (*)(double x);

std::expected<double, ErrorCode> reciprocal(double divisor) {
  if (divisor == 0) return std::unexpected(ErrorCode::DivZero);
  return 1.0 / divisor;
}

struct NamedReal {
  std::string_view name;
  CheckedReal f;
};

constexpr NamedReal kTrigByName[] = {
    {"SEC", [](double x) { return reciprocal(std::cos(x)); }},
    {"CSC", [](double x) { return reciprocal(std::sin(x)); }},
    {"COT", [](double x) { return reciprocal(std::tan(x)); }},
    {"SINH", [](double x) -> std::expected<double, ErrorCode> { return std::sinh(x); }},
    {"COSH", [](double x) -> std::expected<double, ErrorCode> { return std::cosh(x); }},
    {"TANH", [](double x) -> std::expected<double, ErrorCode> { return std::tanh(x); }},
    {"SECH", [](double x) -> std::expected<double, ErrorCode> { return 1.0 / std::cosh(x); }},
    {"CSCH",
     [](double x) -> std::expected<double, ErrorCode> {
       if (x == 0) return std::unexpected(ErrorCode::DivZero);
       return 1.0 / std::sinh(x);
     }},
    {"COTH",
     [](double x) -> std::expected<double, ErrorCode> {
       if (x == 0) return std::unexpected(ErrorCode::DivZero);
       return 1.0 / std::tanh(x);
     }},
    // In [0, pi): a very large negative x gives 0.
    {"ACOT",
     [](double x) -> std::expected<double, ErrorCode> {
       const double r = std::fmod(1.5707963267948966 - std::atan(x), kPi);
       return r < 0 ? r + kPi : r;
     }},
    {"ASINH", [](double x) -> std::expected<double, ErrorCode> { return std::asinh(x); }},
    {"ACOSH",
     [](double x) -> std::expected<double, ErrorCode> {
       if (!(x >= 1)) return std::unexpected(ErrorCode::Num);
       return std::acosh(x);
     }},
    {"ATANH",
     [](double x) -> std::expected<double, ErrorCode> {
       if (!(std::fabs(x) < 1)) return std::unexpected(ErrorCode::Num);
       return 0.5 * std::log1p(2 * x / (1 - x));
     }},
    {"ACOTH",
     [](double x) -> std::expected<double, ErrorCode> {
       if (!(std::fabs(x) > 1)) return std::unexpected(ErrorCode::Num);
       return 0.5 * std::log((1 + x) / (x - 1));
     }},
};

// SEC ... ACOTH: the selector carries the function's name. Both the argument and the result must
// be finite.
FormulaResult eval_trig_by_name(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  auto x = eval_number_arg(args[0], cells);
  if (!x) return fail(std::move(x.error()));
  if (!std::isfinite(*x)) return Value::error(ErrorCode::Num);
  for (const NamedReal& entry : kTrigByName) {
    if (entry.name != selector.name) continue;
    auto r = entry.f(*x);
    if (!r) return Value::error(r.error());
    if (!std::isfinite(*r)) return Value::error(ErrorCode::Num);
    return formula_number_value(*r);
  }
  return Value::error(ErrorCode::Name);  // unreachable: every registered name is in the table
}

constexpr Arity kTrigArity = Arity::exactly(1, "Trig function");

constexpr FunctionSelector real_fn(double (*f)(double)) { return FunctionSelector{.real = f}; }
constexpr FunctionSelector named(std::string_view name) { return FunctionSelector{.name = name}; }

constexpr FunctionEntry kMathElementaryFunctions[] = {
    {"ABS", Arity::exactly(1), fn_abs},
    {"SIGN", Arity::exactly(1), fn_sign},
    {"PI", Arity::none(), fn_pi},
    {"SQRT", Arity::exactly(1), fn_sqrt},
    {"SQRTPI", Arity::exactly(1), fn_sqrtpi},
    {"EXP", Arity::exactly(1), fn_exp},
    {"LN", Arity::exactly(1), fn_ln},
    {"LOG", Arity::at_least(1), fn_log},
    {"LOG10", Arity::exactly(1), fn_log10},
    {"POWER", Arity::exactly(2), fn_power},
    {"MOD", Arity::exactly(2), fn_mod},
    {"QUOTIENT", Arity::exactly(2), fn_quotient},
    {"SIN", kTrigArity, eval_unary_trig, real_fn([](double x) { return std::sin(x); })},
    {"COS", kTrigArity, eval_unary_trig, real_fn([](double x) { return std::cos(x); })},
    {"TAN", kTrigArity, eval_unary_trig, real_fn([](double x) { return std::tan(x); })},
    {"ASIN", kTrigArity, eval_unary_trig, real_fn([](double x) { return std::asin(x); })},
    {"ACOS", kTrigArity, eval_unary_trig, real_fn([](double x) { return std::acos(x); })},
    {"ATAN", kTrigArity, eval_unary_trig, real_fn([](double x) { return std::atan(x); })},
    {"DEGREES", kTrigArity, eval_unary_trig, real_fn([](double x) { return x * 57.29577951308232; })},
    {"RADIANS", kTrigArity, eval_unary_trig, real_fn([](double x) { return x * 0.017453292519943295; })},
    {"ATAN2", Arity::exactly(2), fn_atan2},
    {"SEC", Arity::exactly(1), eval_trig_by_name, named("SEC")},
    {"CSC", Arity::exactly(1), eval_trig_by_name, named("CSC")},
    {"COT", Arity::exactly(1), eval_trig_by_name, named("COT")},
    {"SINH", Arity::exactly(1), eval_trig_by_name, named("SINH")},
    {"COSH", Arity::exactly(1), eval_trig_by_name, named("COSH")},
    {"TANH", Arity::exactly(1), eval_trig_by_name, named("TANH")},
    {"SECH", Arity::exactly(1), eval_trig_by_name, named("SECH")},
    {"CSCH", Arity::exactly(1), eval_trig_by_name, named("CSCH")},
    {"COTH", Arity::exactly(1), eval_trig_by_name, named("COTH")},
    {"ACOT", Arity::exactly(1), eval_trig_by_name, named("ACOT")},
    {"ASINH", Arity::exactly(1), eval_trig_by_name, named("ASINH")},
    {"ACOSH", Arity::exactly(1), eval_trig_by_name, named("ACOSH")},
    {"ATANH", Arity::exactly(1), eval_trig_by_name, named("ATANH")},
    {"ACOTH", Arity::exactly(1), eval_trig_by_name, named("ACOTH")},
};

}  // namespace

FunctionTable math_elementary_functions() { return kMathElementaryFunctions; }

}  // namespace vorpane
