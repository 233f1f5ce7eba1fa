// Weekdays and week numbers: WEEKDAY, WEEKNUM and ISOWEEKNUM, all on the weekday rule of the
// serial calendar. A return type that is not supported is #NUM!.
#include "formula/formula_failure.h"
#include "formula/functions/families.h"
#include "formula/functions/serial_calendar.h"

#include <fmt/format.h>

#include <cmath>
#include <optional>

namespace vorpane {
namespace {

// Per return type: how many days the week's first day lies after Sunday (WEEKDAY counts from it),
// whether WEEKDAY counts from 0 (type 3) and whether WEEKNUM accepts it.
struct ReturnType {
  uint32_t code;
  int first_day_after_sunday;
  bool from_zero;
  bool week_number;
};

constexpr ReturnType kReturnTypes[] = {
    {1, 0, false, true},  {2, 1, false, true},  {3, 1, true, false},  {11, 1, false, true},
    {12, 2, false, true}, {13, 3, false, true}, {14, 4, false, true}, {15, 5, false, true},
    {16, 6, false, true}, {17, 0, false, true},
};

constexpr uint32_t kIsoReturnType = 21;

const ReturnType* find_return_type(uint32_t code) {
  for (const ReturnType& t : kReturnTypes) {
    if (t.code == code) return &t;
  }
  return nullptr;
}

// The optional second argument: 1 when absent; a number that is not a whole number from 0 to
// 4,294,967,295 fails as #NUM!.
Result<uint32_t> parse_return_type_arg(FormulaArgs args, const SheetCells& cells) {
  if (args.size() < 2) return 1u;
  auto x = eval_date_number_arg(args[1], cells);
  if (!x) return fail(std::move(x.error()));
  if (!std::isfinite(*x) || std::trunc(*x) != *x || *x < 0 || *x > 4294967295.0) {
    return error_failure(ErrorCode::Num);
  }
  return static_cast<uint32_t>(*x);
}

// The year of a serial for week counting: a negative serial counts in 1900 (as YEAR reads it);
// nothing for a serial whose year leaves 32 bits.
std::optional<int32_t> week_year(int64_t serial) {
  if (serial < 0) return 1900;
  const auto date = serial_to_ymd(serial);
  if (!date) return std::nullopt;
  return date->year;
}

// The ISO 8601 week of a serial (Monday weeks; week 1 holds the year's first Thursday). A date in
// the first days of January that belongs to the last week of the year before steps back to
// 31 December of that year; for 1900 that is ymd_to_serial's 1899-12-31, serial 365, which lies
// late in 1900 itself, so at most one step back is ever taken. Nothing when the year has no date.
std::optional<int64_t> iso_week_number(int64_t serial) {
  for (;;) {
    const auto year = week_year(serial);
    if (!year) return std::nullopt;
    const int64_t jan1 = ymd_to_serial(*year, 1, 1);
    const int64_t iso_weekday = weekday_from_monday(serial) + 1;
    const __int128 b = static_cast<__int128>(serial) - jan1 - iso_weekday + 11;
    if (b < 7) {
      serial = ymd_to_serial(*year - 1, 12, 31);
      continue;
    }
    if (b <= 370) return static_cast<int64_t>(b / 7);
    const int dec31_weekday = weekday_from_monday(ymd_to_serial(*year, 12, 31));
    return dec31_weekday <= 2 ? int64_t{1} : static_cast<int64_t>(b / 7);
  }
}

FormulaResult iso_week_result(int64_t serial) {
  const auto week = iso_week_number(serial);
  if (!week) return Value::error(ErrorCode::Num);
  return Value::integer(*week);
}

FormulaResult fn_weekday(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto day = eval_day_arg(args[0], cells);
  if (!day) return fail(std::move(day.error()));
  auto code = parse_return_type_arg(args, cells);
  if (!code) return fail(std::move(code.error()));
  const ReturnType* type = find_return_type(*code);
  if (type == nullptr || !*day) return Value::error(ErrorCode::Num);
  const int from_first = (weekday_from_sunday(**day) - type->first_day_after_sunday + 7) % 7;
  return Value::integer(from_first + (type->from_zero ? 0 : 1));
}

FormulaResult fn_weeknum(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto s = eval_serial_arg(args[0], cells);
  if (!s) return fail(std::move(s.error()));
  auto code = parse_return_type_arg(args, cells);
  if (!code) return fail(std::move(code.error()));
  if (*code == kIsoReturnType) return iso_week_result(*s);
  const ReturnType* type = find_return_type(*code);
  if (type == nullptr || !type->week_number) return Value::error(ErrorCode::Num);
  const auto year = week_year(*s);
  if (!year) return Value::error(ErrorCode::Num);
  const int64_t jan1 = ymd_to_serial(*year, 1, 1);
  const int offset = (weekday_from_sunday(jan1) - type->first_day_after_sunday + 7) % 7;
  return Value::integer(static_cast<int64_t>((static_cast<__int128>(*s) - jan1 + offset) / 7 + 1));
}

FormulaResult fn_isoweeknum(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto s = eval_serial_arg(args[0], cells);
  if (!s) return fail(std::move(s.error()));
  return iso_week_result(*s);
}

constexpr FunctionEntry kWeekNumberFunctions[] = {
    {"WEEKDAY", Arity::between(1, 2), fn_weekday},
    {"WEEKNUM", Arity::between(1, 2), fn_weeknum},
    {"ISOWEEKNUM", Arity::exactly(1), fn_isoweeknum},
};

}  // namespace

FunctionTable week_number_functions() { return kWeekNumberFunctions; }

}  // namespace vorpane
