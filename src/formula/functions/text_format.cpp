// Text functions that write numbers as text: FIXED and DOLLAR over format_fixed_decimals, and
// TEXT, which sorts its format text into one of five kinds ("General", which shows the number as
// formulas turn numbers into text, percent, year-month-day date, fixed decimals, whole number) and
// ignores everything else in it. No locale and no workbook number formats take part.
#include "formula/functions/text_format.h"

#include "formula/formula_eval.h"
#include "formula/functions/families.h"
#include "formula/functions/math_args.h"
#include "formula/functions/serial_calendar.h"
#include "formula/functions/text_args.h"
#include "types/ascii.h"
#include "types/coercion.h"
#include "types/unicode_case.h"

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

namespace vorpane {
namespace {

constexpr std::string_view kMsgInvalidDecimals = "FIXED: invalid number of decimals";
// Beyond this many decimals the fixed-point writer has no precision left to give.
constexpr uint64_t kMaxTextDecimals = 65'535;

// The double in fixed notation with exactly `decimals` digits after the point, correctly rounded
// (exact ties to the even digit); "inf", "-inf" for the infinities.
std::string fixed_text(double x, int decimals) {
  std::string out(static_cast<size_t>(decimals) + 330, '\0');
  const auto res = std::to_chars(out.data(), out.data() + out.size(), x, std::chars_format::fixed, decimals);
  out.resize(static_cast<size_t>(res.ptr - out.data()));
  return out;
}

// A "," in front of every digit of the integer part that has a positive multiple of three digits
// after it; the sign and the fraction stay as they are.
std::string group_digits(std::string_view text) {
  std::string out;
  if (!text.empty() && text.front() == '-') {
    out.push_back('-');
    text.remove_prefix(1);
  }
  const size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  for (size_t i = 0; i < whole.size(); ++i) {
    if (i > 0 && (whole.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(whole[i]);
  }
  if (point != std::string_view::npos && point + 1 < text.size()) out.append(text.substr(point));
  return out;
}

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
  auto text = format_fixed_decimals(a->number, a->decimals, no_commas);
  if (!text) return fail(std::move(text.error()));
  return Value::str(*text);
}

FormulaResult fn_dollar(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto a = fixed_args(args, cells);
  if (!a) return fail(std::move(a.error()));
  auto text = format_fixed_decimals(std::fabs(a->number), a->decimals, false);
  if (!text) return fail("DOLLAR: " + text.error());
  // The sign is the number's before rounding: a small negative still shows "-$0.00".
  return Value::str((a->number < 0 ? "-$" : "$") + *text);
}

// The number of bytes between the first "." and the next "." or the end; 0 without a ".".
uint64_t format_decimals(std::string_view format) {
  const size_t point = format.find('.');
  if (point == std::string_view::npos) return 0;
  const size_t next = format.find('.', point + 1);
  return (next == std::string_view::npos ? format.size() : next) - point - 1;
}

// A decimal integer of at least `width` characters, zeros filled in after the sign ("-5", "00").
std::string padded(int64_t v, size_t width) {
  std::string digits = std::to_string(v);
  const size_t sign = v < 0 ? 1 : 0;
  if (digits.size() < width) digits.insert(sign, width - digits.size(), '0');
  return digits;
}

// Every non-overlapping occurrence of `code`, scanning from the left, replaced by `field`.
void replace_code(std::string& text, std::string_view code, const std::string& field) {
  for (size_t pos = text.find(code); pos != std::string::npos; pos = text.find(code, pos + field.size())) {
    text.replace(pos, code.size(), field);
  }
}

// The date kind: the whole serial as year, month and day on the 1900 system (serial 60 and 61
// both 1 March 1900; serials of 0 or below stay in January 1900 with that day), then the exact
// codes YYYY, yyyy, YY, yy, MM, mm, DD, dd replaced in that order. Month codes always mean months.
FormulaResult text_date(double number, std::string format) {
  const int64_t serial = truncate_to_i64(number);
  int64_t year = 1900;
  int64_t month = 1;
  int64_t day = serial;
  if (serial > 0) {
    const auto ymd = serial_to_ymd(serial);
    if (!ymd) return Value::error(ErrorCode::Value);
    year = ymd->year;
    month = ymd->month;
    day = ymd->day;
  }
  const std::string year_text = padded(year, 4);
  const std::string short_year = padded(year % 100, 2);
  const std::string month_text = padded(month, 2);
  const std::string day_text = padded(day, 2);
  const std::pair<std::string_view, const std::string*> codes[] = {
      {"YYYY", &year_text}, {"yyyy", &year_text}, {"YY", &short_year}, {"yy", &short_year},
      {"MM", &month_text},  {"mm", &month_text},  {"DD", &day_text},   {"dd", &day_text},
  };
  for (const auto& [code, field] : codes) replace_code(format, code, *field);
  return Value::str(format);
}

FormulaResult fn_text(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto number = eval_number_arg(args[0], cells);
  if (!number) return fail(std::move(number.error()));
  auto format = text_arg(args[1], cells);
  if (!format) return fail(std::move(format.error()));
  const std::string_view f = *format;
  if (ascii_iequals(f, "General")) return Value::str(formula_number_text(*number));
  if (!f.empty() && f.back() == '%') {
    const size_t kept = f.find_last_not_of('%');
    const uint64_t d = format_decimals(f.substr(0, kept == std::string_view::npos ? 0 : kept + 1));
    if (d > kMaxTextDecimals) return Value::error(ErrorCode::Value);
    return Value::str(fixed_text(*number * 100, static_cast<int>(d)) + "%");
  }
  const std::string upper = unicode_to_upper(f);
  if (upper.find("YY") != std::string::npos || upper.find("DD") != std::string::npos) {
    return text_date(*number, std::move(*format));
  }
  if (f.find('.') != std::string_view::npos) {
    const uint64_t d = format_decimals(f);
    if (d > kMaxTextDecimals) return Value::error(ErrorCode::Value);
    return Value::str(fixed_text(*number, static_cast<int>(d)));
  }
  return Value::str(std::to_string(truncate_to_i64(*number)));
}

constexpr FunctionEntry kTextFormatFunctions[] = {
    {"FIXED", Arity::between(1, 3), fn_fixed},
    {"DOLLAR", Arity::between(1, 2), fn_dollar},
    {"TEXT", Arity::exactly(2), fn_text},
};

}  // namespace

Result<std::string> format_fixed_decimals(double number, int32_t decimals, bool no_commas) {
  if (!std::isfinite(number) || decimals < -100 || decimals > 100) return fail(std::string(kMsgInvalidDecimals));
  const double p = std::pow(10.0, std::abs(decimals));
  std::string text = decimals >= 0 ? fixed_text(std::round(number * p) / p, decimals)
                                   : float_text(std::round(number / p) * p);
  return no_commas ? text : group_digits(text);
}

FunctionTable text_format_functions() { return kTextFormatFunctions; }

}  // namespace vorpane
