// Conversion and numeric builtins: Int, Fix, Sgn, Abs, Sqr, Round, CInt, CLng, CByte, CDbl, CSng,
// CBool, CStr, Str and Val. Numbers come from vba_value_to_number (True is -1), whole results go
// through the integral-result rule.
#include "vm/objects/builtin_families.h"

#include "types/coercion.h"
#include "types/unicode.h"
#include "types/unicode_case.h"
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

std::string msg_overflow(std::string_view type, int64_t value, int64_t lower, int64_t upper) {
  return fmt::format("Overflow: {} value {} is outside {} range {}..{}", type, value, type, lower, upper);
}

// The number of the one argument, through `f`, as a whole-or-float result.
template <double (*F)(double)>
Result<Value> unary_numeric(const BuiltinCall& call, const char* arity) {
  if (too_few(call, 1)) return fail(arity);
  auto n = arg_number(call, 0);
  if (!n) return fail(std::move(n.error()));
  return vba_number_result(F(*n));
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
  return Value::integer(*n > 0 ? 1 : (*n < 0 ? -1 : 0));  // NaN compares false both ways: 0
}

Result<Value> builtin_sqr(VmState&, BuiltinCall& call) {
  if (too_few(call, 1)) return fail(kMsgSqrArity);
  auto n = arg_number(call, 0);
  if (!n) return fail(std::move(n.error()));
  if (*n < 0) return Value::number(std::numeric_limits<double>::quiet_NaN());
  return Value::number(std::sqrt(*n));
}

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
  if (!std::isfinite(scaled)) return vba_number_result(*n);
  return vba_number_result(std::nearbyint(scaled) / scale);
}

struct IntegerRange {
  std::string_view type;
  int64_t lower;
  int64_t upper;
};

Result<Value> integer_conversion(const BuiltinCall& call, const IntegerRange& range) {
  if (too_few(call, 1)) return fail(kMsgIntegerConversionArity);
  auto n = arg_number(call, 0);
  if (!n) return fail(std::move(n.error()));
  const int64_t i = vba_round_to_int(*n);
  if (i < range.lower || i > range.upper) return fail(msg_overflow(range.type, i, range.lower, range.upper));
  return Value::integer(i);
}

Result<Value> builtin_cbyte(VmState&, BuiltinCall& call) { return integer_conversion(call, {"Byte", 0, 255}); }
Result<Value> builtin_cint(VmState&, BuiltinCall& call) { return integer_conversion(call, {"Integer", -32768, 32767}); }
Result<Value> builtin_clng(VmState&, BuiltinCall& call) {
  return integer_conversion(call, {"Long", -2147483648LL, 2147483647LL});
}

// CSng keeps double precision.
Result<Value> builtin_cdbl(VmState&, BuiltinCall& call) {
  if (too_few(call, 1)) return fail(kMsgCDblArity);
  auto n = arg_number(call, 0);
  if (!n) return fail(std::move(n.error()));
  return Value::number(*n);
}

Result<Value> builtin_cbool(VmState&, BuiltinCall& call) {
  if (too_few(call, 1)) return fail(kMsgCBoolArity);
  const Value& v = call.values[0];
  if (v.is_boolean()) return v;
  if (v.is_str()) {
    const std::string word = unicode_to_lower(trim_unicode_whitespace(v.as_str()));
    if (word == "true") return Value::boolean(true);
    if (word == "false") return Value::boolean(false);
  }
  auto n = vba_value_to_number(v);  // a text is read untrimmed
  if (!n) return fail(std::move(n.error()));
  return Value::boolean(*n != 0);  // NaN is true
}

Result<Value> builtin_cstr(VmState&, BuiltinCall& call) {
  if (too_few(call, 1)) return fail(kMsgCStrArity);
  const Value& v = call.values[0];
  if (v.is_str()) return v;
  if (v.is_integer()) {  // the common case, written without a temporary text
    char digits[24];
    const auto end = fmt::format_to_n(digits, sizeof(digits), "{}", v.as_integer()).out;
    return Value::str(std::string_view(digits, static_cast<size_t>(end - digits)));
  }
  return Value::str(value_display(v));
}

// Zero and positive numbers get a leading space where a sign would stand.
Result<Value> builtin_str(VmState&, BuiltinCall& call) {
  if (too_few(call, 1)) return fail(kMsgStrArity);
  const Value& v = call.values[0];
  const bool unsigned_number = (v.is_integer() && v.as_integer() >= 0) || (v.is_float() && v.as_float() >= 0);
  if (v.is_str()) return v;
  if (!unsigned_number) return Value::str(value_display(v));
  return Value::str(" " + value_display(v));
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The longest numeric prefix: white space, one sign, digits, then '.' and digits; no exponent, no
// radix prefix. Nothing numeric reads as 0.
double parse_val_prefix(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t next = pos;
    if (!is_unicode_whitespace(utf8_next(text, next))) break;
    pos = next;
  }
  const size_t start = pos;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
  const size_t int_start = pos;
  while (pos < text.size() && is_ascii_digit(text[pos])) ++pos;
  const bool int_digits = pos > int_start;
  bool frac_digits = false;
  if (pos + 1 < text.size() && text[pos] == '.' && is_ascii_digit(text[pos + 1])) {
    pos += 1;
    while (pos < text.size() && is_ascii_digit(text[pos])) ++pos;
    frac_digits = true;
  }
  if (!int_digits && !frac_digits) return 0;
  return parse_float_strict(text.substr(start, pos - start)).value_or(0);
}

Result<Value> builtin_val(VmState&, BuiltinCall& call) {
  if (too_few(call, 1)) return fail(kMsgValArity);
  const Value& v = call.values[0];
  const double n = v.is_str() ? parse_val_prefix(v.as_str()) : parse_val_prefix(value_display(v));
  return vba_number_result(n);
}

constexpr std::array<BuiltinEntry, 15> kConversions = {{
    {"int", builtin_int},
    {"fix", builtin_fix},
    {"sgn", builtin_sgn},
    {"abs", builtin_abs},
    {"sqr", builtin_sqr},
    {"round", builtin_round},
    {"cint", builtin_cint},
    {"clng", builtin_clng},
    {"cbyte", builtin_cbyte},
    {"cdbl", builtin_cdbl},
    {"csng", builtin_cdbl},
    {"cbool", builtin_cbool},
    {"cstr", builtin_cstr},
    {"str", builtin_str},
    {"val", builtin_val},
}};

}  // namespace

std::span<const BuiltinEntry> conversion_builtins() { return kConversions; }

}  // namespace vorpane
