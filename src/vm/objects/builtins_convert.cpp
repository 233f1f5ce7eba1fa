// Conversion and numeric builtins: Int, Fix, Sgn, Abs, Sqr, Log, Exp, Sin, Cos, Tan, Atn, Round, CInt, CLng, CByte, CDbl, CSng, CCur,
// CBool, CStr, Str and Val. Numbers come from vba_value_to_number (True is -1), whole results go
// through the integral-result rule.
#include "vm/objects/builtin_families.h"

#include "types/coercion.h"
#include "types/unicode.h"
#include "vm/engine/declared_types.h"
#include "vm/engine/number_kinds.h"
#include "vm/engine/scalar_type.h"
#include "vm/engine/vba_conversions.h"
#include "vm/engine/vba_messages.h"
#include "vm/engine/vba_number_rules.h"
#include "vm/objects/builtin_args.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace vorpane {
namespace {

constexpr char kMsgIntArity[] = "INT requires 1 argument";
constexpr char kMsgFixArity[] = "Fix requires 1 argument";
constexpr char kMsgSgnArity[] = "Sgn requires 1 argument";
constexpr char kMsgAbsArity[] = "Abs requires 1 argument";
constexpr char kMsgSqrArity[] = "Sqr requires 1 argument";
constexpr char kMsgRoundArity[] = "Round requires 1 argument";
constexpr char kMsgIntegerConversionArity[] = "CByte/CInt/CLng requires 1 argument";
constexpr char kMsgCDblArity[] = "CDbl requires 1 argument";
constexpr char kMsgCBoolArity[] = "CBool requires 1 argument";
constexpr char kMsgCStrArity[] = "CStr requires 1 argument";
constexpr char kMsgStrArity[] = "Str requires 1 argument";
constexpr char kMsgValArity[] = "Val requires 1 argument";

// The kind of number Int, Fix, Abs and Round give: the argument's own (Int of an Integer is an
// Integer, of a Double a Double); a text, a date or anything else gives a Double.
uint8_t same_kind_as_argument(const BuiltinCall& call) {
  const Value& v = call.values[0];
  if (v.is_integer()) return v.number_kind() & kKindMask;
  if (v.is_float()) return (v.number_kind() & kKindMask) == kKindPlain ? kKindDouble : v.number_kind() & kKindMask;
  if (v.is_boolean() || v.is_empty()) return kKindInteger;
  return kKindDouble;
}

// A whole-or-float result of the kind: a Plain kind stays Plain on a Float, and a whole Float
// result of a Plain Integer argument stays a Long.
Value result_of_kind(double x, uint8_t kind) {
  Value r = vba_number_result(x);
  if (kind == kKindPlain && r.is_integer() && !std::isnan(x)) return r;
  return with_number_kind(std::move(r), kind);
}

// The number of the one argument, through `f`, as a whole-or-float result of the argument's kind.
template <double (*F)(double)>
Result<Value> unary_numeric(const BuiltinCall& call, const char* arity) {
  if (too_few(call, 1)) return fail(arity);
  auto n = arg_number(call, 0);
  if (!n) return fail(std::move(n.error()));
  return result_of_kind(F(*n), same_kind_as_argument(call));
}

double floor_of(double x) { return std::floor(x); }
double trunc_of(double x) { return std::trunc(x); }
double abs_of(double x) { return std::fabs(x); }

Result<Value> builtin_int(VmState&, BuiltinCall& call) { return unary_numeric<floor_of>(call, kMsgIntArity); }
Result<Value> builtin_fix(VmState&, BuiltinCall& call) { return unary_numeric<trunc_of>(call, kMsgFixArity); }
Result<Value> builtin_abs(VmState&, BuiltinCall& call) { return unary_numeric<abs_of>(call, kMsgAbsArity); }

Result<Value> builtin_sgn(VmState&, BuiltinCall& call) {
  if (too_few(call, 1)) return fail(kMsgSgnArity);
  auto n = arg_number(call, 0);
  if (!n) return fail(std::move(n.error()));
  return Value::integer(*n > 0 ? 1 : (*n < 0 ? -1 : 0), kKindInteger);  // NaN compares false both ways: 0
}

// The math functions of VBA give a Double or raise: an argument outside the domain is "Invalid
// procedure call or argument" (Sqr(-1), Log(0)), a result past the range of a Double "Overflow"
// (Exp(710)); no NaN or infinity ever reaches a variable or a cell.
template <double (*F)(double), bool (*InDomain)(double)>
Result<Value> math_function(const BuiltinCall& call, const char* arity) {
  if (too_few(call, 1)) return fail(arity);
  auto n = arg_number(call, 0);
  if (!n) return fail(std::move(n.error()));
  if (!std::isfinite(*n) || !InDomain(*n)) return fail(kMsgInvalidProcedureCall);
  const double r = F(*n);
  if (std::isinf(r)) return fail(kMsgOverflow);
  if (std::isnan(r)) return fail(kMsgInvalidProcedureCall);
  return Value::number(r);
}

bool any_number(double) { return true; }
bool not_negative(double x) { return x >= 0; }
bool positive(double x) { return x > 0; }
double sqrt_of(double x) { return std::sqrt(x); }
double log_of(double x) { return std::log(x); }
double exp_of(double x) { return std::exp(x); }
double sin_of(double x) { return std::sin(x); }
double cos_of(double x) { return std::cos(x); }
double tan_of(double x) { return std::tan(x); }
double atn_of(double x) { return std::atan(x); }

constexpr char kMsgLogArity[] = "Log requires 1 argument";
constexpr char kMsgExpArity[] = "Exp requires 1 argument";
constexpr char kMsgSinArity[] = "Sin requires 1 argument";
constexpr char kMsgCosArity[] = "Cos requires 1 argument";
constexpr char kMsgTanArity[] = "Tan requires 1 argument";
constexpr char kMsgAtnArity[] = "Atn requires 1 argument";

Result<Value> builtin_sqr(VmState&, BuiltinCall& call) {
  return math_function<sqrt_of, not_negative>(call, kMsgSqrArity);
}
Result<Value> builtin_log(VmState&, BuiltinCall& call) { return math_function<log_of, positive>(call, kMsgLogArity); }
Result<Value> builtin_exp(VmState&, BuiltinCall& call) { return math_function<exp_of, any_number>(call, kMsgExpArity); }
Result<Value> builtin_sin(VmState&, BuiltinCall& call) { return math_function<sin_of, any_number>(call, kMsgSinArity); }
Result<Value> builtin_cos(VmState&, BuiltinCall& call) { return math_function<cos_of, any_number>(call, kMsgCosArity); }
Result<Value> builtin_tan(VmState&, BuiltinCall& call) { return math_function<tan_of, any_number>(call, kMsgTanArity); }
Result<Value> builtin_atn(VmState&, BuiltinCall& call) { return math_function<atn_of, any_number>(call, kMsgAtnArity); }

// Ties to the even neighbour at the given number of decimals. A count so large that the scaled
// number is no longer finite leaves the number as it is: it has no digits beyond that place.
Result<Value> builtin_round(VmState&, BuiltinCall& call) {
  if (too_few(call, 1)) return fail(kMsgRoundArity);
  auto n = arg_number(call, 0);
  if (!n) return fail(std::move(n.error()));
  int32_t places = 0;
  if (call.values.size() >= 2) {
    auto count = arg_number(call, 1);
    if (!count) return fail(std::move(count.error()));
    const double c = *count;
    if (std::isnan(c)) {
      places = 0;
    } else if (c <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
      places = std::numeric_limits<int32_t>::min();
    } else if (c >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
      places = std::numeric_limits<int32_t>::max();
    } else {
      places = static_cast<int32_t>(c);
    }
    if (places < 0) return fail(kMsgInvalidProcedureCall);
  }
  const double scale = std::pow(10.0, static_cast<double>(places));
  const double scaled = *n * scale;
  const uint8_t kind = same_kind_as_argument(call);
  if (!std::isfinite(scaled)) return result_of_kind(*n, kind);
  return result_of_kind(std::nearbyint(scaled) / scale, kind);
}

// The range is the one the variables of the type keep (scalar_type.h), so CInt and a store into an
// Integer overflow at the same bound.
Result<Value> integer_conversion(const BuiltinCall& call, ScalarType type) {
  if (too_few(call, 1)) return fail(kMsgIntegerConversionArity);
  auto n = arg_number(call, 0);
  if (!n) return fail(std::move(n.error()));
  const int64_t i = vba_round_to_int(*n);
  if (!std::isfinite(*n) || !keeps_integer(type, i)) return fail(kMsgOverflow);
  return Value::integer(i, number_kind_of(type));
}

Result<Value> builtin_cbyte(VmState&, BuiltinCall& call) { return integer_conversion(call, ScalarType::Byte); }
Result<Value> builtin_cint(VmState&, BuiltinCall& call) { return integer_conversion(call, ScalarType::Integer); }
Result<Value> builtin_clng(VmState&, BuiltinCall& call) { return integer_conversion(call, ScalarType::Long); }

// The number converts as a store into a variable of the type does: CSng to a Single's precision,
// CCur to four places (halves to even), each within its type's range.
template <uint8_t Kind>
Result<Value> float_conversion(VmState&, BuiltinCall& call) {
  if (too_few(call, 1)) return fail(kMsgCDblArity);
  auto n = arg_number(call, 0);
  if (!n) return fail(std::move(n.error()));
  return coerce_to_scalar_type(Value::number(*n), static_cast<ScalarType>(Kind));
}

Result<Value> builtin_cbool(VmState&, BuiltinCall& call) {
  if (too_few(call, 1)) return fail(kMsgCBoolArity);
  auto truth = vba_value_to_boolean(call.values[0]);
  if (!truth) return fail(std::move(truth.error()));
  return Value::boolean(*truth);
}

Result<Value> builtin_cstr(VmState&, BuiltinCall& call) {
  if (too_few(call, 1)) return fail(kMsgCStrArity);
  const Value& v = call.values[0];
  if (v.is_str()) return v;
  if (v.is_null()) return fail(kMsgInvalidUseOfNull);
  if (vba_value_has_no_scalar(v)) return fail(kMsgTypeMismatch);
  std::string text;
  append_vba_text(v, text);
  return Value::str(std::move(text));
}

// Zero and positive numbers get a leading space where a sign would stand.
Result<Value> builtin_str(VmState&, BuiltinCall& call) {
  if (too_few(call, 1)) return fail(kMsgStrArity);
  const Value& v = call.values[0];
  const bool unsigned_number = (v.is_integer() && v.as_integer() >= 0) || (v.is_float() && v.as_float() >= 0);
  if (v.is_str()) return v;
  if (vba_value_has_no_scalar(v)) return fail(kMsgTypeMismatch);
  std::string text = unsigned_number ? " " : "";
  append_vba_text(v, text);
  return Value::str(std::move(text));
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }


// The longest numeric prefix of the text without its white space, which Val skips wherever it
// stands ("1 000" is 1000): one sign, digits, '.' and digits, then
// an exponent (E or D, a sign, digits); or a radix literal (&HFF, &O17). Nothing numeric reads as 0.
double parse_val_prefix(std::string_view text) {
  std::string packed;
  packed.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const size_t at = pos;
    if (!is_unicode_whitespace(utf8_next(text, pos))) packed.append(text.substr(at, pos - at));
  }
  if (auto radix = vba_read_radix_prefix(packed)) return radix->value;
  size_t pos = 0;
  if (pos < packed.size() && (packed[pos] == '+' || packed[pos] == '-')) ++pos;
  const size_t int_start = pos;
  while (pos < packed.size() && is_ascii_digit(packed[pos])) ++pos;
  const bool int_digits = pos > int_start;
  bool frac_digits = false;
  if (pos < packed.size() && packed[pos] == '.') {
    size_t after = pos + 1;
    while (after < packed.size() && is_ascii_digit(packed[after])) ++after;
    frac_digits = after > pos + 1;
    if (frac_digits || int_digits) pos = after;
  }
  if (!int_digits && !frac_digits) return 0;
  std::string number = packed.substr(0, pos);
  if (!number.empty() && number.back() == '.') number.pop_back();
  // An exponent counts only with at least one digit; D is VBA's other exponent letter.
  if (pos < packed.size() && (packed[pos] == 'e' || packed[pos] == 'E' || packed[pos] == 'd' || packed[pos] == 'D')) {
    size_t at = pos + 1;
    if (at < packed.size() && (packed[at] == '+' || packed[at] == '-')) ++at;
    const size_t exp_start = at;
    while (at < packed.size() && is_ascii_digit(packed[at])) ++at;
    if (at > exp_start) {
      number += 'e';
      number += packed.substr(pos + 1, at - pos - 1);
    }
  }
  return parse_float_strict(number).value_or(0);
}

Result<Value> builtin_val(VmState&, BuiltinCall& call) {
  if (too_few(call, 1)) return fail(kMsgValArity);
  const Value& v = call.values[0];
  if (v.is_null()) return fail(kMsgInvalidUseOfNull);
  const double n = v.is_str() ? parse_val_prefix(v.as_str()) : parse_val_prefix(value_display(v));
  return with_number_kind(vba_number_result(n), kKindDouble);
}

constexpr std::array<BuiltinEntry, 22> kConversions = {{
    {"int", builtin_int},
    {"fix", builtin_fix},
    {"sgn", builtin_sgn},
    {"abs", builtin_abs},
    {"sqr", builtin_sqr},
    {"log", builtin_log},
    {"exp", builtin_exp},
    {"sin", builtin_sin},
    {"cos", builtin_cos},
    {"tan", builtin_tan},
    {"atn", builtin_atn},
    {"round", builtin_round},
    {"cint", builtin_cint},
    {"clng", builtin_clng},
    {"cbyte", builtin_cbyte},
    {"cdbl", float_conversion<kKindDouble>},
    {"csng", float_conversion<kKindSingle>},
    {"ccur", float_conversion<kKindCurrency>},
    {"cbool", builtin_cbool},
    {"cstr", builtin_cstr},
    {"str", builtin_str},
    {"val", builtin_val},
}};

}  // namespace

std::span<const BuiltinEntry> conversion_builtins() { return kConversions; }

}  // namespace vorpane
