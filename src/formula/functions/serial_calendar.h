// The calendar of the date and time worksheet functions (and of the securities functions and
// TEXT): whole-day serials of the 1900 date system against calendar dates, DATE's normalising
// core, month stepping and the weekday rule. Plain functions of integers and floats.
//
// Serial 1 is 1900-01-01. The serial scale holds the day 29 February 1900 that the calendar does
// not have: serial 60 is that day, and 61 is 1 March 1900. The conversions run in closed form
// (whole 400-year cycles), so any 64-bit serial converts at once. Serials count in the date system
// of the workbook being evaluated (thread_date1904): in a 1904 workbook serial 0 is 1 January
// 1904, and no serial below 0 has a date.
#pragma once

#include "formula/formula_ast.h"
#include "formula/formula_result.h"
#include "types/result.h"
#include "types/value.h"

#include <cstdint>
#include <optional>

namespace vorpane {

class SheetCells;

struct YearMonthDay {
  int32_t year = 1900;
  uint32_t month = 1;  // 1 to 12
  uint32_t day = 1;    // 1 to 31; 0 for serial 0
  friend bool operator==(const YearMonthDay&, const YearMonthDay&) = default;
};

bool is_leap_year(int64_t year);
// 28 to 31 by the Gregorian rule, except that February 1900 has 29 as the serial scale counts it;
// month 1 to 12.
uint32_t month_length(int64_t year, uint32_t month);

// The serial of a date. Years after 1900 count whole; month m adds the lengths of months 1 to m - 1
// (a month past December adding nothing more, so months 13 and 14 both give the next 1 January);
// the day is added as it is, except in January and February 1900 (so 29 February 1900 is 60) and
// in every year before 1900, where d - 1 is added. A day past its month runs on. A year before 1900
// therefore gives its day of the year (1899-12-31 is 365): callers that need real dates refuse
// such years themselves.
int64_t ymd_to_serial(int32_t year, uint32_t month, uint32_t day);

// The date of a serial: serial 0 is (1900, 1, 0) in the 1900 system. Nothing for a negative serial (whose day would
// be the negative number itself) or for a serial whose year does not fit 32 bits.
std::optional<YearMonthDay> serial_to_ymd(int64_t serial);

// DATE's core over the three converted arguments: #VALUE! for a non-finite part; years 0 to 1899
// mean 1900 more; months roll into years and days into months from day 1 of the month; #NUM! for
// a year outside 0 to 9999 (before or after the month roll), a serial below 0, or a day offset
// that leaves the 64-bit range. DATE(1900, 1, 0) is serial 0.
FormulaResult date_serial_from_parts(double year, double month, double day);

// A serial of the 1900 system (as the date texts read) in the thread's date system; nothing for a
// day before 1904 in a 1904 workbook.
std::optional<int64_t> serial_of_sheet_date(int64_t serial1900);
// A date a function makes: a Date in the 1900 system; in a 1904 workbook the plain number, as a
// Date value always counts in the 1900 system.
Value date_serial_value(int64_t serial);

// A date moved by whole months (64-bit month arithmetic), the day clamped to the target month's
// length, or that length itself when `end_of_month`. Nothing when the year leaves 32 bits.
std::optional<YearMonthDay> step_months(YearMonthDay date, int64_t months, bool end_of_month);
// The serial moved by whole months, the day clamped to the target month only (so two single steps
// from 31 January end on the 29th of March in a leap year). Nothing when the serial has no date
// or the year leaves 32 bits; a year before 1900 follows ymd_to_serial's own rule.
std::optional<int64_t> add_months_to_serial(int64_t serial, int32_t months);

// The weekday rule: serial 1 is a Sunday and the weekdays follow the serials without a gap (the
// day 60 included), floored for serials below 1. Sunday-based: 0 Sunday to 6 Saturday;
// Monday-based: 0 Monday to 6 Sunday.
int weekday_from_sunday(int64_t serial);
int weekday_from_monday(int64_t serial);

// A number as a serial: truncated toward zero and saturated to 64 bits, NaN 0.
int64_t serial_from_number(double x);

// One argument evaluated and converted with formula_value_to_number; the first message wins.
Result<double> eval_date_number_arg(const FormulaExpr& arg, const SheetCells& cells);
// The same made a serial.
Result<int64_t> eval_serial_arg(const FormulaExpr& arg, const SheetCells& cells);
// The day of a date-time argument (serial_whole_day): nothing, which the caller answers with #NUM!,
// for a negative number, so that -0.5 is no day 0.
Result<std::optional<int64_t>> eval_day_arg(const FormulaExpr& arg, const SheetCells& cells);

}  // namespace vorpane
