// Engineering functions on complex numbers held as text: COMPLEX and the 34 IM functions. A
// function that returns a complex text takes its imaginary-unit letter from the first argument
// before reading any argument. A text that is no complex number, and any input outside a
// function's domain, is #NUM! (#DIV/0! for a quotient by zero), as a spreadsheet gives.
#include "formula/arg_collect.h"
#include "formula/formula_eval.h"
#include "formula/functions/complex_text.h"
#include "formula/functions/families.h"
#include "formula/functions/math_args.h"
#include "types/coercion.h"

#include <cmath>
#include <numbers>
#include <fmt/format.h>
#include <optional>
#include <vector>

namespace vorpane {
namespace {

// Computes on pairs of doubles between two text conversions: a handler parses its arguments into C
// values, applies the arithmetic, and formats the result with the chosen unit letter.
// Single-argument functions with a complex result share fn_unary, which is instantiated with one
// op_ function each and passes the Outcome to finish. The op_ functions therefore know nothing of
// cells, text or letters, and report a domain failure as an error code. Functions of several
// arguments, or with a plain number as result, have their own handlers, steered by the selector in
// the table.
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kLn10 = 2.302585092994046;

using C = ComplexNumber;

// The result of one computation: a number or an error value.
struct Outcome {
  enum class Kind { Value, ErrorValue } kind = Kind::Value;
  C z;
  ErrorCode code = ErrorCode::Num;
};
Outcome ok(C z) { return {Outcome::Kind::Value, z}; }
Outcome error_value(ErrorCode code) { return {Outcome::Kind::ErrorValue, {}, code}; }

// (p + qi) / (r + si); nothing when r² + s² is exactly zero.
std::optional<C> divide(C n, C d) {
  const double denominator = d.re * d.re + d.im * d.im;
  if (denominator == 0) return std::nullopt;
  return C{(n.re * d.re + n.im * d.im) / denominator, (n.im * d.re - n.re * d.im) / denominator};
}

// The principal square root; the imaginary part takes the sign of v (a negative zero counts).
C root(double u, double v) {
  const double m = std::hypot(u, v);
  const double im = std::sqrt((m - u) / 2);
  return C{std::sqrt((m + u) / 2), std::signbit(v) ? -im : im};
}

C c_sin(C z) { return {std::sin(z.re) * std::cosh(z.im), std::cos(z.re) * std::sinh(z.im)}; }
C c_cos(C z) { return {std::cos(z.re) * std::cosh(z.im), -(std::sin(z.re) * std::sinh(z.im))}; }
C c_sinh(C z) { return {std::sinh(z.re) * std::cos(z.im), std::cosh(z.re) * std::sin(z.im)}; }
C c_cosh(C z) { return {std::cosh(z.re) * std::cos(z.im), std::sinh(z.re) * std::sin(z.im)}; }

// Only an exact zero divisor is an error. IMCOT of 0 divides by sin 0 and gives #DIV/0!, while
// IMTAN of the double nearest π/2 divides by about 6e-17 and gives a huge number.
Outcome quotient(C n, C d) {
  const std::optional<C> q = divide(n, d);
  return q ? ok(*q) : error_value(ErrorCode::DivZero);
}

// Zero has no logarithm, so it is refused before log could return minus infinity. A change of base
// divides the angle as well as the log of the modulus: 10i in base 10 is 1 + 0.682i.
Outcome im_ln_scaled(C z, double scale) {
  if (z.re == 0 && z.im == 0) return error_value(ErrorCode::Num);
  return ok({std::log(std::hypot(z.re, z.im)) / scale, std::atan2(z.im, z.re) / scale});
}

// iz + sqrt(1 - z²), the core of IMASIN and IMACOS; nothing when it is zero.
std::optional<C> asin_core(C z) {
  const double f = z.im * z.im - z.re * z.re + 1;
  const double g = 2 * z.re * z.im;
  const C r = root(f, -g);
  const C w{r.re - z.im, r.im + z.re};
  if (w.re == 0 && w.im == 0) return std::nullopt;
  return w;
}

struct AtanParts {
  double angle;   // t1 - t2
  double log_ratio;  // ln p - ln q
};
// p and t1 are the modulus and angle of 1 - iz, q and t2 those of 1 + iz. One of these is zero at
// z = -i and z = i, where the logarithm has no value, so both points return nothing. For z = 1 the
// angles are -π/4 and π/4, so angle is -π/2 and log_ratio is 0.
std::optional<AtanParts> atan_core(C z) {
  const double a = z.re, b = z.im;
  if (a == 0 && b == -1) return std::nullopt;
  const double p = std::hypot(1 + b, -a);
  const double t1 = std::atan2(-a, 1 + b);
  if (a == 0 && b == 1) return std::nullopt;
  const double q = std::hypot(1 - b, a);
  const double t2 = std::atan2(a, 1 - b);
  return AtanParts{t1 - t2, std::log(p) - std::log(q)};
}

using UnaryOp = Outcome (*)(C);

Outcome op_conjugate(C z) { return ok({z.re, -z.im}); }
Outcome op_sqrt(C z) { return ok(root(z.re, z.im)); }
Outcome op_exp(C z) { return ok({std::exp(z.re) * std::cos(z.im), std::exp(z.re) * std::sin(z.im)}); }
Outcome op_ln(C z) { return im_ln_scaled(z, 1); }
Outcome op_log10(C z) { return im_ln_scaled(z, kLn10); }
Outcome op_log2(C z) { return im_ln_scaled(z, std::numbers::ln2); }
Outcome op_sin(C z) { return ok(c_sin(z)); }
Outcome op_cos(C z) { return ok(c_cos(z)); }
Outcome op_tan(C z) { return quotient(c_sin(z), c_cos(z)); }
Outcome op_cot(C z) { return quotient(c_cos(z), c_sin(z)); }
Outcome op_sec(C z) { return quotient({1, 0}, c_cos(z)); }
Outcome op_csc(C z) { return quotient({1, 0}, c_sin(z)); }
Outcome op_sinh(C z) { return ok(c_sinh(z)); }
Outcome op_cosh(C z) { return ok(c_cosh(z)); }
Outcome op_tanh(C z) { return quotient(c_sinh(z), c_cosh(z)); }
Outcome op_coth(C z) { return quotient(c_cosh(z), c_sinh(z)); }
Outcome op_sech(C z) { return quotient({1, 0}, c_cosh(z)); }
Outcome op_csch(C z) { return quotient({1, 0}, c_sinh(z)); }

// This is -i·ln(w): the angle of w becomes the real part and minus the log of its modulus the
// imaginary part. For z = 2, w = 0.268i gives 1.571 + 1.317i.
Outcome op_asin(C z) {
  const std::optional<C> w = asin_core(z);
  if (!w) return error_value(ErrorCode::Num);
  return ok({std::atan2(w->im, w->re), -std::log(std::hypot(w->re, w->im))});
}
// Equals π/2 minus the arcsine, so both parts must keep signs opposite to those in op_asin.
Outcome op_acos(C z) {
  const std::optional<C> w = asin_core(z);
  if (!w) return error_value(ErrorCode::Num);
  return ok({kHalfPi - std::atan2(w->im, w->re), std::log(std::hypot(w->re, w->im))});
}
// Multiplying the difference of logarithms by i/2 swaps the parts and negates the angle: for z = 1
// the angle -π/2 yields π/4.
Outcome op_atan(C z) {
  const std::optional<AtanParts> p = atan_core(z);
  if (!p) return error_value(ErrorCode::Num);
  return ok({-p->angle / 2, p->log_ratio / 2});
}
// Taken as π/2 minus the arctangent, so an input of 0 gives π/2 without forming 1/z.
Outcome op_acot(C z) {
  const std::optional<AtanParts> p = atan_core(z);
  if (!p) return error_value(ErrorCode::Num);
  return ok({p->angle / 2 + kHalfPi, -(p->log_ratio / 2)});
}
// Takes the logarithm of z + sqrt(z² + 1); the arguments of root are the real and imaginary parts
// of z² + 1.
Outcome op_asinh(C z) {
  const double a = z.re, b = z.im;
  const C r = root(a * a - b * b + 1, 2 * a * b);
  const double x = r.re + a, y = r.im + b;
  if (x == 0 && y == 0) return error_value(ErrorCode::Num);
  return ok({std::log(std::hypot(x, y)), std::atan2(y, x)});
}
// Takes the logarithm of z + sqrt(z+1)·sqrt(z-1). The two roots must stay separate: for z = -2
// their product is -1.732, so the sum is -3.732 and the result 1.317 + πi. One root of z² - 1
// would give +1.732 and a negative real part.
Outcome op_acosh(C z) {
  const double a = z.re, b = z.im;
  const C r1 = root(a + 1, b);
  const C r2 = root(a - 1, b);
  const double x = a + (r1.re * r2.re - r1.im * r2.im);
  const double y = b + (r1.im * r2.re + r1.re * r2.im);
  if (x == 0 && y == 0) return error_value(ErrorCode::Num);
  return ok({std::log(std::hypot(x, y)), std::atan2(y, x)});
}
// Half the difference of ln(1+z) and ln(1-z), which has no value at z = ±1. For z = 2 with a +0
// imaginary part, p is 3, q is 1 and t2 is -π, giving 0.549 + 1.571i; the negated b in t2 decides
// that sign.
Outcome op_atanh(C z) {
  const double a = z.re, b = z.im;
  if (a == -1 && b == 0) return error_value(ErrorCode::Num);
  const double p = std::hypot(1 + a, b);
  const double t1 = std::atan2(b, 1 + a);
  if (a == 1 && b == 0) return error_value(ErrorCode::Num);
  const double q = std::hypot(1 - a, -b);
  const double t2 = std::atan2(-b, 1 - a);
  return ok({(std::log(p) - std::log(q)) / 2, (t1 - t2) / 2});
}

// The letter matters only for a value; an error code passes through without it.
FormulaResult finish(const Outcome& outcome, char letter) {
  switch (outcome.kind) {
    case Outcome::Kind::Value: return Value::str(format_complex(outcome.z, letter));
    case Outcome::Kind::ErrorValue: return Value::error(outcome.code);
  }
  return Value::error(ErrorCode::Num);
}

// One complex argument in, one complex text out.
template <UnaryOp Op>
FormulaResult fn_unary(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto letter = complex_arg_suffix(args[0], cells);
  if (!letter) return fail(std::move(letter.error()));
  auto z = parse_complex_arg(args[0], cells);
  if (!z) return fail(std::move(z.error()));
  return finish(Op(*z), *letter);
}

// IMABS (value 0), IMREAL (1), IMAGINARY (2): numbers through the integral-result rule.
FormulaResult fn_number_part(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  auto z = parse_complex_arg(args[0], cells);
  if (!z) return fail(std::move(z.error()));
  // selector.value indexes this array unchecked, so table entries using this handler must stay
  // within 0 to 2.
  const double parts[] = {std::hypot(z->re, z->im), z->re, z->im};
  return formula_number_value(parts[selector.value]);
}

FormulaResult fn_imargument(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto z = parse_complex_arg(args[0], cells);
  if (!z) return fail(std::move(z.error()));
  // Zero has no direction, though atan2 would return a number for it.
  if (z->re == 0 && z->im == 0) return Value::error(ErrorCode::Num);
  return Value::number(std::atan2(z->im, z->re));
}

// IMSUM (flag false) and IMPRODUCT (true) over every number of every argument in order: a range
// or an array gives each of its values, empty cells skipped. The result's imaginary-unit letter is
// that of the first number read.
FormulaResult fn_fold(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  // Starts from the identity of the operation, so arguments holding only empty cells give 0 for a
  // sum and 1 for a product. An argument that fails ends the fold before later ones are evaluated.
  C acc = selector.flag ? C{1, 0} : C{0, 0};
  std::optional<char> letter;
  for (const FormulaExpr& arg : args) {
    auto values = eval_arg_values(arg, cells);
    if (!values) return fail(std::move(values.error()));
    for (const Value& v : *values) {
      if (v.is_empty()) continue;
      if (!letter) letter = complex_value_suffix(v);
      auto z = parse_complex_value(v);
      if (!z) return fail(std::move(z.error()));
      if (selector.flag) {
        // Both parts are computed into a new C before the assignment, because the imaginary part
        // still needs the old acc.re.
        acc = C{acc.re * z->re - acc.im * z->im, acc.re * z->im + acc.im * z->re};
      } else {
        acc = C{acc.re + z->re, acc.im + z->im};
      }
    }
  }
  return Value::str(format_complex(acc, letter.value_or('i')));
}

// IMSUB (value 0), IMDIV (1), IMPOWER (2).
FormulaResult fn_binary(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  auto letter = complex_arg_suffix(args[0], cells);
  if (!letter) return fail(std::move(letter.error()));
  auto z = parse_complex_arg(args[0], cells);
  if (!z) return fail(std::move(z.error()));
  // The second argument is parsed only after the first succeeds, so the first one's failure wins
  // when both are bad.
  auto w = parse_complex_arg(args[1], cells);
  if (!w) return fail(std::move(w.error()));
  switch (selector.value) {
    case 0: return Value::str(format_complex({z->re - w->re, z->im - w->im}, *letter));
    case 1: {
      const std::optional<C> q = divide(*z, *w);
      if (!q) return Value::error(ErrorCode::DivZero);
      return Value::str(format_complex(*q, *letter));
    }
    default: {
      // The general formula needs ln|z|, so a zero base is settled here: a positive real exponent
      // gives 0, while a zero, negative or non-real exponent is #NUM!.
      if (z->re == 0 && z->im == 0) {
        if (w->re > 0 && w->im == 0) return Value::str("0");
        return Value::error(ErrorCode::Num);
      }
      const double r = std::log(std::hypot(z->re, z->im));
      const double t = std::atan2(z->im, z->re);
      // z^w is exp(w·ln z) with ln z = r + ti; the real part of the product sets the modulus and
      // the imaginary part the angle. For i squared, r is 0 and t is π/2, so the modulus is 1 and
      // the angle π, which is -1 up to rounding.
      const double modulus = std::exp(w->re * r - w->im * t);
      const double angle = w->re * t + w->im * r;
      return Value::str(format_complex({modulus * std::cos(angle), modulus * std::sin(angle)}, *letter));
    }
  }
}

FormulaResult fn_complex(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double parts[2] = {0, 0};
  // Only the first two arguments are numbers; the third is text and is evaluated after them, so a
  // failure in the numbers is reported first.
  if (auto ok_parts = read_number_args(args.first(2), cells, parts); !ok_parts) {
    return fail(std::move(ok_parts.error()));
  }
  char letter = 'i';
  if (args.size() > 2) {
    auto suffix = eval_formula_expr(args[2], cells);
    if (!suffix) return fail(std::move(suffix.error()));
    std::string text = formula_value_to_text(*suffix);
    // Folds ASCII capitals, so "I" and "J" are accepted and come out as lower case.
    for (char& c : text) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (text != "i" && text != "j") return Value::error(ErrorCode::Value);
    letter = text[0];
  }
  // Checked after the suffix, so a bad suffix gives #VALUE! even when a part is not finite.
  if (!std::isfinite(parts[0]) || !std::isfinite(parts[1])) return Value::error(ErrorCode::Num);
  return Value::str(format_complex({parts[0], parts[1]}, letter));
}

// Writes the name once for both the lookup key and selector.name, and makes the operation a
// template argument, so each entry gets its own plain function pointer.
#define VORPANE_IM_UNARY(NAME, OP) {NAME, Arity::exactly(1), fn_unary<OP>, {.name = NAME}}

// The value and flag entries must agree with the array index in fn_number_part, the switch in
// fn_binary and the test in fn_fold; changing one side alone would silently compute another
// function.
constexpr FunctionEntry kComplexFunctions[] = {
    {"COMPLEX", Arity::between(2, 3), fn_complex},
    {"IMABS", Arity::exactly(1), fn_number_part, {.value = 0, .name = "IMABS"}},
    {"IMREAL", Arity::exactly(1), fn_number_part, {.value = 1, .name = "IMREAL"}},
    {"IMAGINARY", Arity::exactly(1), fn_number_part, {.value = 2, .name = "IMAGINARY"}},
    {"IMARGUMENT", Arity::exactly(1), fn_imargument, {.name = "IMARGUMENT"}},
    {"IMSUM", Arity::at_least(1), fn_fold, {.flag = false, .name = "IMSUM"}},
    {"IMPRODUCT", Arity::at_least(1), fn_fold, {.flag = true, .name = "IMPRODUCT"}},
    {"IMSUB", Arity::exactly(2), fn_binary, {.value = 0, .name = "IMSUB"}},
    {"IMDIV", Arity::exactly(2), fn_binary, {.value = 1, .name = "IMDIV"}},
    {"IMPOWER", Arity::exactly(2), fn_binary, {.value = 2, .name = "IMPOWER"}},
    VORPANE_IM_UNARY("IMCONJUGATE", op_conjugate),
    VORPANE_IM_UNARY("IMSQRT", op_sqrt),
    VORPANE_IM_UNARY("IMEXP", op_exp),
    VORPANE_IM_UNARY("IMLN", op_ln),
    VORPANE_IM_UNARY("IMLOG10", op_log10),
    VORPANE_IM_UNARY("IMLOG2", op_log2),
    VORPANE_IM_UNARY("IMSIN", op_sin),
    VORPANE_IM_UNARY("IMCOS", op_cos),
    VORPANE_IM_UNARY("IMTAN", op_tan),
    VORPANE_IM_UNARY("IMCOT", op_cot),
    VORPANE_IM_UNARY("IMSEC", op_sec),
    VORPANE_IM_UNARY("IMCSC", op_csc),
    VORPANE_IM_UNARY("IMSINH", op_sinh),
    VORPANE_IM_UNARY("IMCOSH", op_cosh),
    VORPANE_IM_UNARY("IMTANH", op_tanh),
    VORPANE_IM_UNARY("IMCOTH", op_coth),
    VORPANE_IM_UNARY("IMSECH", op_sech),
    VORPANE_IM_UNARY("IMCSCH", op_csch),
    VORPANE_IM_UNARY("IMASIN", op_asin),
    VORPANE_IM_UNARY("IMACOS", op_acos),
    VORPANE_IM_UNARY("IMATAN", op_atan),
    VORPANE_IM_UNARY("IMACOT", op_acot),
    VORPANE_IM_UNARY("IMASINH", op_asinh),
    VORPANE_IM_UNARY("IMACOSH", op_acosh),
    VORPANE_IM_UNARY("IMATANH", op_atanh),
};

#undef VORPANE_IM_UNARY

}  // namespace

FunctionTable complex_number_functions() { return kComplexFunctions; }

}  // namespace vorpane
