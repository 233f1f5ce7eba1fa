// Date and time functions: construction and parts (DATE, TIME, TODAY, NOW, YEAR, MONTH, DAY, HOUR,
// MINUTE, SECOND, DAYS, EDATE, EOMONTH). A time of day is a fraction of a day, so every result that
// carries one is a Float; Date values hold whole days. Date parts read the whole part of a number,
// time parts its clock time rounded to the second (serial_clock_time); a negative number is neither.
#include "formula/formula_eval.h"
#include "formula/functions/families.h"
#include "formula/functions/serial_calendar.h"
#include "types/wall_clock.h"
#include "types/serial_date.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorpane {
namespace {

constexpr int64_t kSecondsPerDay = 86'400;
constexpr int64_t kSerialOf1970 = 25'569;

FormulaResult fn_date(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto parts = eval_args_to_numbers(args, cells);
  if (!parts) return fail(std::move(parts.error()));
  return date_serial_from_parts((*parts)[0], (*parts)[1], (*parts)[2]);
}

// Hours, minutes and seconds truncated to whole numbers, each at most 32,767; the total wraps past
// midnight (TIME(27, 0, 0) is 3 AM) and a total before midnight is #NUM!.
FormulaResult fn_time(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto parts = eval_args_to_numbers(args, cells);
  if (!parts) return fail(std::move(parts.error()));
  constexpr double kMaxPart = 32'767;
  double whole[3];
  for (size_t i = 0; i < 3; ++i) {
    const double part = std::trunc((*parts)[i]);
    if (!(std::fabs(part) <= kMaxPart)) return Value::error(ErrorCode::Num);  // NaN too
    whole[i] = part;
  }
  const double seconds = whole[0] * 3600 + whole[1] * 60 + whole[2];
  if (seconds < 0) return Value::error(ErrorCode::Num);
  return Value::number(std::fmod(seconds, static_cast<double>(kSecondsPerDay)) / static_cast<double>(kSecondsPerDay));
}

// The clock's whole seconds, never before 1970.
int64_t clock_seconds() { return std::max<int64_t>(wall_clock_utc_seconds(), 0); }

// The serial of 1 January 1970 in the workbook's date system.
int64_t serial_of_1970() { return kSerialOf1970 - (thread_date1904() ? kDays1900To1904 : 0); }

FormulaResult fn_today(FormulaArgs, const SheetCells&, const FunctionSelector&) {
  return date_serial_value(clock_seconds() / kSecondsPerDay + serial_of_1970());
}

FormulaResult fn_now(FormulaArgs, const SheetCells&, const FunctionSelector&) {
  const int64_t s = clock_seconds();
  return Value::number(static_cast<double>(s / kSecondsPerDay + serial_of_1970()) +
                       static_cast<double>(s % kSecondsPerDay) / static_cast<double>(kSecondsPerDay));
}

// YEAR, MONTH and DAY; the selector's value picks the part (0 year, 1 month, 2 day). A negative
// serial is no date (#NUM!), and neither is a serial whose year leaves 32 bits.
FormulaResult fn_date_part(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  auto s = eval_day_arg(args[0], cells);
  if (!s) return fail(std::move(s.error()));
  if (!*s) return Value::error(ErrorCode::Num);
  const auto date = serial_to_ymd(**s);
  if (!date) return Value::error(ErrorCode::Num);
  const int64_t part[] = {date->year, date->month, date->day};
  return Value::integer(part[selector.value]);
}

// HOUR, MINUTE and SECOND; the selector's value picks the part (0 hour, 1 minute, 2 second).
FormulaResult fn_time_part(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  auto x = eval_date_number_arg(args[0], cells);
  if (!x) return fail(std::move(x.error()));
  const auto clock = serial_clock_time(*x);
  if (!clock) return Value::error(ErrorCode::Num);
  const uint32_t part[] = {clock->hour, clock->minute, clock->second};
  return Value::integer(part[selector.value]);
}

FormulaResult fn_days(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto end = eval_serial_arg(args[0], cells);
  if (!end) return fail(std::move(end.error()));
  auto start = eval_serial_arg(args[1], cells);
  if (!start) return fail(std::move(start.error()));
  int64_t days = 0;
  if (__builtin_sub_overflow(*end, *start, &days)) return Value::error(ErrorCode::Num);
  return Value::integer(days);
}

// EDATE (selector flag false) and EOMONTH (true). The start must be a date (not a negative serial),
// the month sum must stay within 32 bits and the result must not fall before serial 0.
FormulaResult fn_month_step(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  auto s = eval_serial_arg(args[0], cells);
  if (!s) return fail(std::move(s.error()));
  auto months = eval_date_number_arg(args[1], cells);
  if (!months) return fail(std::move(months.error()));
  const auto start = serial_to_ymd(*s);
  if (!start) return Value::error(ErrorCode::Num);
  const double offset = std::isnan(*months) ? 0.0 : std::trunc(std::clamp(*months, -2147483648.0, 2147483647.0));
  const int64_t month_sum = static_cast<int64_t>(start->month) + static_cast<int64_t>(offset) - 1;
  if (month_sum < std::numeric_limits<int32_t>::min() || month_sum > std::numeric_limits<int32_t>::max()) {
    return Value::error(ErrorCode::Num);
  }
  const auto moved = step_months(*start, static_cast<int64_t>(offset), selector.flag);
  if (!moved || moved->year < 1900) return Value::error(ErrorCode::Num);
  // Day 0 (kept from serial 0, 1900-01-00) is the day before the month's first.
  const int64_t serial = moved->day == 0 ? ymd_to_serial(moved->year, moved->month, 1) - 1
                                         : ymd_to_serial(moved->year, moved->month, moved->day);
  // Serial 0 (1900-01-00) is a date here as everywhere: EDATE(0, 0) is 0.
  if (serial < 0) return Value::error(ErrorCode::Num);
  return date_serial_value(serial);
}

constexpr FunctionEntry kDateTimeFunctions[] = {
    {"DATE", Arity::exactly(3), fn_date},
    {"TIME", Arity::exactly(3), fn_time},
    {"TODAY", Arity::none(), fn_today},
    {"NOW", Arity::none(), fn_now},
    {"YEAR", Arity::exactly(1), fn_date_part, {.value = 0}},
    {"MONTH", Arity::exactly(1), fn_date_part, {.value = 1}},
    {"DAY", Arity::exactly(1), fn_date_part, {.value = 2}},
    {"HOUR", Arity::exactly(1), fn_time_part, {.value = 0}},
    {"MINUTE", Arity::exactly(1), fn_time_part, {.value = 1}},
    {"SECOND", Arity::exactly(1), fn_time_part, {.value = 2}},
    {"DAYS", Arity::exactly(2), fn_days},
    {"EDATE", Arity::exactly(2), fn_month_step, {.flag = false}},
    {"EOMONTH", Arity::exactly(2), fn_month_step, {.flag = true}},
};

}  // namespace

FunctionTable date_time_functions() { return kDateTimeFunctions; }

}  // namespace vorpane
