// Text functions that write numbers as text through the number formatter (types/number_format.h):
// TEXT with the code it is given, FIXED and DOLLAR with the code their arguments describe.
#include "formula/functions/text_format.h"

#include "formula/formula_eval.h"
#include "formula/functions/families.h"
#include "formula/functions/math_args.h"
#include "formula/functions/text_args.h"
#include "types/coercion.h"
#include "types/decimal_rounding.h"
#include "types/number_format.h"
#include "types/serial_date.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

namespace vorpane {
namespace {

constexpr std::string_view kMsgInvalidDecimals = "FIXED: invalid number of decimals";
// The decimals count of FIXED and DOLLAR: truncated and saturated to 32 bits, NaN 0.
int32_t decimals_count(double x) {
  const int64_t n = truncate_to_i64(x);
  return static_cast<int32_t>(std::clamp<int64_t>(n, INT32_MIN, INT32_MAX));
}

// number, [decimals = 2]: the two arguments FIXED and DOLLAR share.
struct FixedArgs {
  double number = 0;
  int32_t decimals = 2;
};

Result<FixedArgs> fixed_args(FormulaArgs args, const SheetCells& cells) {
  auto number = eval_number_arg(args[0], cells);
  if (!number) return fail(std::move(number.error()));
  FixedArgs out{*number, 2};
  if (args.size() > 1) {
    auto d = eval_number_arg(args[1], cells);
    if (!d) return fail(std::move(d.error()));
    out.decimals = decimals_count(*d);
  }
  return out;
}

FormulaResult fn_fixed(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto a = fixed_args(args, cells);
  if (!a) return fail(std::move(a.error()));
  bool no_commas = false;
  if (args.size() > 2) {
    auto v = eval_formula_expr(args[2], cells);
    if (!v || v->is_error()) return v;
    no_commas = formula_value_is_truthy(*v);
  }
  auto text = format_fixed_decimals(a->number, a->decimals, no_commas, false);
  if (!text) return fail(std::move(text.error()));
  return Value::str(*text);
}

FormulaResult fn_dollar(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto a = fixed_args(args, cells);
  if (!a) return fail(std::move(a.error()));
  auto text = format_fixed_decimals(a->number, a->decimals, false, true);
  if (!text) return fail("DOLLAR: " + text.error());
  return Value::str(std::move(*text));
}

// TEXT(value, format_text): the value through the number formatter. Numbers, and texts that read
// as numbers, go through the number sections; other texts through the text section; a code that
// does not read, or a date code given a number no date has, is #VALUE!.
FormulaResult fn_text(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto value = eval_formula_expr(args[0], cells);
  if (!value) return value;
  if (value->is_error()) return *value;
  auto format = text_arg(args[1], cells);
  if (!format) return fail(std::move(format.error()));
  auto parsed = parsed_number_format(*format, FormatDialect::Worksheet);
  if (!parsed) return Value::error(ErrorCode::Value);
  std::string out;
  const bool as_text = value->is_str() || value->is_boolean();
  std::optional<double> number;
  if (value->is_str()) {
    if (auto n = formula_value_to_number(*value)) number = *n;
  } else if (!as_text) {
    auto n = formula_value_to_number(*value);
    if (!n) return Value::error(ErrorCode::Value);
    number = *n;
  }
  if (!number) {
    append_formatted_text(out, **parsed, formula_value_to_text(*value));
    return Value::str(std::move(out));
  }
  // A Date value counts in the 1900 system whatever the workbook's; a number in the workbook's.
  const DateSystem dates = thread_date1904() && !value->is_date() ? DateSystem::Excel1904 : DateSystem::Excel1900;
  if (!append_formatted_number(out, **parsed, *number, dates)) return Value::error(ErrorCode::Value);
  return Value::str(std::move(out));
}

constexpr FunctionEntry kTextFormatFunctions[] = {
    {"FIXED", Arity::between(1, 3), fn_fixed},
    {"DOLLAR", Arity::between(1, 2), fn_dollar},
    {"TEXT", Arity::exactly(2), fn_text},
};

}  // namespace

Result<std::string> format_fixed_decimals(double number, int32_t decimals, bool no_commas, bool currency) {
  if (!std::isfinite(number) || decimals < -100 || decimals > 100) return fail(std::string(kMsgInvalidDecimals));
  // Left of the point the number is rounded first; the code then shows no decimals.
  if (decimals < 0) number = round_decimal_places(number, decimals, DecimalRounding::HalfAwayFromZero);
  std::string code = no_commas ? "0" : "#,##0";
  if (decimals > 0) {
    code.push_back('.');
    code.append(static_cast<size_t>(decimals), '0');
  }
  if (currency) code = "$" + code + ";($" + code + ")";
  auto text = format_number(number, code, FormatDialect::Worksheet, DateSystem::Excel1900);
  if (!text) return fail(std::string(kMsgInvalidDecimals));
  return std::move(*text);
}

FunctionTable text_format_functions() { return kTextFormatFunctions; }

}  // namespace vorpane
