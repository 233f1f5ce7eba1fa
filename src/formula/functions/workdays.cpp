// Working days: WORKDAY, WORKDAY.INTL and NETWORKDAYS, and the calendar pieces they share with
// NETWORKDAYS.INTL. Stepping and counting go a whole week at a time and account for the holidays
// afterwards, so the time depends on the number of holidays, never on the number of days.
#include "formula/functions/workdays.h"

#include "formula/arg_collect.h"
#include "formula/formula_eval.h"
#include "formula/formula_failure.h"
#include "formula/functions/families.h"
#include "formula/functions/serial_calendar.h"
#include "types/coercion.h"
#include "types/serial_date.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string_view>

namespace vorpane {
namespace {

using Wide = __int128;

constexpr char kMsgWeekendMaskText[] = "NETWORKDAYS.INTL: weekend mask must contain seven 0/1 characters";

struct WeekendCode {
  uint32_t code;
  std::string_view mask;  // Monday first
};

constexpr WeekendCode kWeekendCodes[] = {
    {1, "0000011"},  {2, "1000001"},  {3, "1100000"},  {4, "0110000"},  {5, "0011000"},
    {6, "0001100"},  {7, "0000110"},  {11, "0000001"}, {12, "1000000"}, {13, "0100000"},
    {14, "0010000"}, {15, "0001000"}, {16, "0000100"}, {17, "0000010"},
};

std::optional<WeekendMask> mask_from_text(std::string_view text) {
  if (text.size() != 7) return std::nullopt;
  WeekendMask mask;
  for (size_t i = 0; i < 7; ++i) {
    if (text[i] != '0' && text[i] != '1') return std::nullopt;
    mask.weekend[i] = text[i] == '1';
  }
  return mask;
}

// The Monday-based weekday of a position that may lie beyond the 64-bit serials (in a 1904
// workbook, serial 0 is a Friday, as weekday_from_monday has it).
int monday_index(Wide serial) {
  const int r = static_cast<int>((serial - 2 + (thread_date1904() ? kDays1900To1904 % 7 : 0)) % 7);
  return r < 0 ? r + 7 : r;
}

bool weekend_at(const WeekendMask& mask, Wide serial) { return mask.weekend[monday_index(serial)]; }

bool fits_serial(Wide x) {
  return x >= std::numeric_limits<int64_t>::min() && x <= std::numeric_limits<int64_t>::max();
}

// The k-th day after `from` (k >= 1) in the direction `step` that is no weekend day, holidays
// ignored: whole weeks first, then at most a week of single days.
Wide nth_working_day(const WeekendMask& mask, int per_week, Wide from, Wide k, int step) {
  const Wide weeks = (k - 1) / per_week;
  Wide at = from + step * weeks * 7;
  Wide left = k - weeks * per_week;
  while (left > 0) {
    at += step;
    if (!weekend_at(mask, at)) --left;
  }
  return at;
}

// WORKDAY's step: n working days from s (n != 0), skipping weekend days and holidays. The
// holidays that fall on working days beyond s are taken in the order of the walk: each one
// passed on the way adds one more day to go.
FormulaResult step_workdays(int64_t s, int64_t n, const WeekendMask& mask, const HolidaySet& holidays) {
  const int per_week = mask.working_days_per_week();
  if (per_week == 0) return Value::error(ErrorCode::Value);
  const int step = n > 0 ? 1 : -1;
  std::vector<int64_t> ahead;
  for (int64_t h : holidays) {
    if ((step > 0 ? h > s : h < s) && !mask.is_weekend(h)) ahead.push_back(h);
  }
  if (step > 0) {
    std::sort(ahead.begin(), ahead.end());
  } else {
    std::sort(ahead.begin(), ahead.end(), std::greater<>());
  }
  Wide at = s;
  Wide left = n > 0 ? Wide{n} : -Wide{n};
  size_t next = 0;
  while (left > 0) {
    at = nth_working_day(mask, per_week, at, left, step);
    left = 0;
    while (next < ahead.size() && (step > 0 ? ahead[next] <= at : ahead[next] >= at)) {
      ++left;
      ++next;
    }
  }
  if (!fits_serial(at)) return Value::error(ErrorCode::Num);
  return date_serial_value(static_cast<int64_t>(at));
}

// WORKDAY (selector flag false: Saturday-Sunday weekend, holidays third) and WORKDAY.INTL (flag
// true: weekend third, holidays fourth).
FormulaResult fn_workday(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  auto s = eval_serial_arg(args[0], cells);
  if (!s) return fail(std::move(s.error()));
  auto n = eval_serial_arg(args[1], cells);
  if (!n) return fail(std::move(n.error()));
  WeekendMask mask = default_weekend_mask();
  size_t holidays_at = 2;
  if (selector.flag) {
    if (arg_given(args, 2)) {
      auto parsed = eval_weekend_mask_arg(args[2], cells);
      if (!parsed) return fail(std::move(parsed.error()));
      mask = *parsed;
    }
    holidays_at = 3;
  }
  HolidaySet holidays;
  if (arg_given(args, holidays_at)) {
    auto values = eval_arg_values(args[holidays_at], cells);
    if (!values) return fail(std::move(values.error()));
    holidays = collect_holiday_set(*values);
  }
  if (*n == 0) return date_serial_value(*s);
  return step_workdays(*s, *n, mask, holidays);
}

FormulaResult fn_networkdays(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto a_day = eval_day_arg(args[0], cells);
  if (!a_day) return fail(std::move(a_day.error()));
  auto b_day = eval_day_arg(args[1], cells);
  if (!b_day) return fail(std::move(b_day.error()));
  HolidaySet holidays;
  if (arg_given(args, 2)) {
    auto values = eval_arg_values(args[2], cells);
    if (!values) return fail(std::move(values.error()));
    holidays = collect_holiday_set(*values);
  }
  if (!*a_day || !*b_day) return Value::error(ErrorCode::Num);
  const int64_t a = **a_day;
  const int64_t b = **b_day;
  const auto count = count_workdays(default_weekend_mask(), holidays, std::min(a, b), std::max(a, b));
  if (!count) return Value::error(ErrorCode::Num);
  return Value::integer(a > b ? -*count : *count);
}

constexpr FunctionEntry kWorkdayFunctions[] = {
    {"WORKDAY", Arity::between(2, 3), fn_workday, {.flag = false}},
    {"WORKDAY.INTL", Arity::between(2, 4), fn_workday, {.flag = true}},
    {"NETWORKDAYS", Arity::between(2, 3), fn_networkdays},
};

}  // namespace

bool WeekendMask::is_weekend(int64_t serial) const { return weekend[weekday_from_monday(serial)]; }

int WeekendMask::working_days_per_week() const {
  return static_cast<int>(std::count(weekend.begin(), weekend.end(), false));
}

WeekendMask default_weekend_mask() { return *mask_from_text("0000011"); }

Result<WeekendMask> eval_weekend_mask_arg(const FormulaExpr& arg, const SheetCells& cells) {
  auto weekend = eval_formula_expr(arg, cells);
  if (!weekend) return fail(std::move(weekend.error()));
  return parse_weekend_mask(*weekend);
}

Result<WeekendMask> parse_weekend_mask(const Value& value) {
  if (value.is_str()) {
    auto mask = mask_from_text(value.as_str());
    if (!mask) return fail(kMsgWeekendMaskText);
    return *mask;
  }
  auto x = formula_value_to_number(value);
  if (!x) return fail(std::move(x.error()));
  if (!std::isfinite(*x) || std::trunc(*x) != *x) return error_failure(ErrorCode::Num);
  const auto code = static_cast<uint32_t>(std::clamp(*x, 0.0, 4294967295.0));
  for (const WeekendCode& c : kWeekendCodes) {
    if (c.code == code) return *mask_from_text(c.mask);
  }
  return error_failure(ErrorCode::Num);  // no such weekend code
}

HolidaySet collect_holiday_set(const std::vector<Value>& values) {
  HolidaySet set;
  for (const Value& v : values) {
    if (auto x = formula_value_to_number(v)) set.insert(serial_from_number(*x));
  }
  return set;
}

std::optional<int64_t> count_workdays(const WeekendMask& mask, const HolidaySet& holidays, int64_t first, int64_t last) {
  if (first > last) return int64_t{0};
  const Wide days = Wide{last} - first + 1;
  const Wide weeks = days / 7;
  Wide count = weeks * mask.working_days_per_week();
  for (Wide at = Wide{first} + weeks * 7; at <= last; ++at) {
    if (!weekend_at(mask, at)) ++count;
  }
  for (int64_t h : holidays) {
    if (h >= first && h <= last && !mask.is_weekend(h)) --count;
  }
  if (count > std::numeric_limits<int64_t>::max()) return std::nullopt;
  return static_cast<int64_t>(count);
}

FunctionTable workday_functions() { return kWorkdayFunctions; }

}  // namespace vorpane
