// Date differences and year fractions: DATEDIF in whole days, months and years or the remainders
// between them, DAYS360 on the US or European 30/360 rule, and YEARFRAC under five day-count bases.
// The 30/360 count is shared by DAYS360 and YEARFRAC's bases 0 and 4.
#include "formula/functions/date_differences.h"

#include "formula/formula_eval.h"
#include "formula/functions/families.h"
#include "formula/functions/serial_calendar.h"
#include "types/coercion.h"
#include "types/unicode_case.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

namespace vorpane {
namespace {

// The sum of the lengths (365 or 366) of the years from first to last inclusive, as a float;
// -0.0 when last is before first. Counted by the leap rule in closed form.
double sum_year_lengths(int64_t first, int64_t last) {
  if (last < first) return -0.0;
  auto leaps_through = [](int64_t y) { return y / 4 - y / 100 + y / 400; };  // years 1 .. y, y >= 0
  const int64_t years = last - first + 1;
  return static_cast<double>(years * 365 + leaps_through(last) - leaps_through(first - 1));
}

// The 30/360 day count from s to e (negative when e comes first); nothing when either serial has
// no date (a negative serial, or a year beyond 32 bits).
std::optional<int64_t> days_30_360(int64_t s, int64_t e, bool european) {
  const auto start = serial_to_ymd(s);
  const auto end = serial_to_ymd(e);
  if (!start || !end) return std::nullopt;
  int64_t d1 = start->day;
  int64_t d2 = end->day;
  if (european) {
    if (d1 == 31) d1 = 30;
    if (d2 == 31) d2 = 30;
  } else {
    if (d1 == 31 || (start->month == 2 && d1 == month_length(start->year, 2))) d1 = 30;
    if (d2 == 31 && d1 >= 30) d2 = 30;
  }
  return (int64_t{end->year} - start->year) * 360 + (int64_t{end->month} - start->month) * 30 + (d2 - d1);
}

// The two dates of a DATEDIF call, as serials and as calendar dates (start first).
struct DateSpan {
  int64_t s;
  int64_t e;
  YearMonthDay a;
  YearMonthDay b;
  [[nodiscard]] int64_t years() const { return int64_t{b.year} - a.year; }
  [[nodiscard]] int64_t months() const { return int64_t{b.month} - a.month; }
  [[nodiscard]] bool day_before() const { return b.day < a.day; }
};

int64_t datedif_days(const DateSpan& d) { return d.e - d.s; }

int64_t datedif_months(const DateSpan& d) { return d.years() * 12 + d.months() - (d.day_before() ? 1 : 0); }

int64_t datedif_years(const DateSpan& d) {
  const bool before = d.b.month == d.a.month ? d.day_before() : d.b.month < d.a.month;
  return d.years() - (before ? 1 : 0);
}

// Days ignoring months and years: a day before the start's counts on from the start's day in the
// month before the end's (15 January to 10 March 2024 is 29 - 15 + 10 = 24). A start day past
// that month's length gives a negative count (31 January to 1 March 2015 is -2), as worksheets
// have always given it.
int64_t datedif_month_days(const DateSpan& d) {
  if (!d.day_before()) return int64_t{d.b.day} - d.a.day;
  const bool january = d.b.month == 1;
  const int64_t previous_length = month_length(january ? int64_t{d.b.year} - 1 : d.b.year, january ? 12 : d.b.month - 1);
  return previous_length - d.a.day + d.b.day;
}

int64_t datedif_year_months(const DateSpan& d) {
  const int64_t q = d.months() < 0 ? d.months() + 12 : d.months();
  if (!d.day_before()) return q;
  return q > 0 ? q - 1 : 11;
}

// Days ignoring years: the start's month and day placed in the end's year (29 February running
// on to 1 March), or in the year before when that comes after the end.
int64_t datedif_year_days(const DateSpan& d) {
  const int64_t same_year = ymd_to_serial(d.b.year, d.a.month, d.a.day);
  return d.e >= same_year ? d.e - same_year : d.e - ymd_to_serial(d.b.year - 1, d.a.month, d.a.day);
}

struct DatedifUnit {
  std::string_view name;
  int64_t (*measure)(const DateSpan&);
};

constexpr DatedifUnit kDatedifUnits[] = {
    {"D", datedif_days},          {"M", datedif_months},     {"Y", datedif_years},
    {"MD", datedif_month_days},   {"YM", datedif_year_months}, {"YD", datedif_year_days},
};

FormulaResult fn_datedif(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto start_day = eval_day_arg(args[0], cells);
  if (!start_day) return fail(std::move(start_day.error()));
  auto end_day = eval_day_arg(args[1], cells);
  if (!end_day) return fail(std::move(end_day.error()));
  auto unit_value = eval_formula_expr(args[2], cells);
  if (!unit_value || unit_value->is_error()) return unit_value;
  const std::string unit_text = unicode_to_upper(formula_value_to_text(*unit_value));
  if (!*start_day || !*end_day) return Value::error(ErrorCode::Num);
  const int64_t s = **start_day;
  const int64_t e = **end_day;
  if (e < s) return Value::error(ErrorCode::Num);
  const auto* unit = std::find_if(std::begin(kDatedifUnits), std::end(kDatedifUnits),
                                  [&](const DatedifUnit& u) { return u.name == unit_text; });
  if (unit == std::end(kDatedifUnits)) return Value::error(ErrorCode::Num);
  const auto start = serial_to_ymd(s);
  const auto end = serial_to_ymd(e);
  if (!start || !end) return Value::error(ErrorCode::Num);
  return Value::integer(unit->measure(DateSpan{s, e, *start, *end}));
}

FormulaResult fn_days360(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto s = eval_serial_arg(args[0], cells);
  if (!s) return fail(std::move(s.error()));
  auto e = eval_serial_arg(args[1], cells);
  if (!e) return fail(std::move(e.error()));
  bool european = false;
  if (args.size() > 2) {
    auto method = eval_formula_expr(args[2], cells);
    if (!method) return fail(std::move(method.error()));
    european = formula_value_is_truthy(*method);
  }
  const auto days = days_30_360(*s, *e, european);
  if (!days) return Value::error(ErrorCode::Num);
  return Value::integer(*days);
}

// YEARFRAC's actual/actual basis, s not after e. Within one calendar year the days count over
// that year's length; for a span of at most a year across a year end, over 366 when it takes in a
// 29 February and 365 otherwise; for a longer span, over the average length of the years spanned.
FormulaResult actual_actual_fraction(int64_t s, int64_t e) {
  auto date_of = [](int64_t serial) -> std::optional<YearMonthDay> {
    if (serial < 0) return YearMonthDay{};  // as YEAR reads a negative serial
    return serial_to_ymd(serial);
  };
  const auto d1 = date_of(s);
  const auto d2 = date_of(e);
  if (!d1 || !d2) return Value::error(ErrorCode::Num);
  const double days = static_cast<double>(static_cast<__int128>(e) - s);
  const int64_t y1 = d1->year, y2 = d2->year;
  if (y1 == y2) return Value::number(days / (is_leap_year(y1) ? 366.0 : 365.0));
  const bool within_a_year = y2 == y1 + 1 && (d2->month < d1->month || (d2->month == d1->month && d2->day <= d1->day));
  if (within_a_year) {
    const bool first_leap_day = is_leap_year(y1) && (d1->month < 2 || (d1->month == 2 && d1->day <= 29));
    const bool second_leap_day = is_leap_year(y2) && (d2->month > 2 || (d2->month == 2 && d2->day == 29));
    return Value::number(days / (first_leap_day || second_leap_day ? 366.0 : 365.0));
  }
  return Value::number(days / (sum_year_lengths(y1, y2) / static_cast<double>(y2 - y1 + 1)));
}

FormulaResult fn_yearfrac(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto s = eval_serial_arg(args[0], cells);
  if (!s) return fail(std::move(s.error()));
  auto e = eval_serial_arg(args[1], cells);
  if (!e) return fail(std::move(e.error()));
  int64_t basis = 0;
  if (args.size() > 2) {
    auto b = eval_date_number_arg(args[2], cells);
    if (!b) return fail(std::move(b.error()));
    if (!std::isnan(*b)) basis = static_cast<int64_t>(std::trunc(std::clamp(*b, -2147483648.0, 2147483647.0)));
  }
  return yearfrac_of_serials(*s, *e, basis);
}

constexpr FunctionEntry kDateDifferenceFunctions[] = {
    {"DATEDIF", Arity::exactly(3), fn_datedif},
    {"DAYS360", Arity::between(2, 3), fn_days360},
    {"YEARFRAC", Arity::between(2, 3), fn_yearfrac},
};

}  // namespace

// The dates are put in order first: a fraction is a length of time, never negative, and the 30/360
// rules read the earlier date's day differently from the later one's.
FormulaResult yearfrac_of_serials(int64_t start, int64_t end, int64_t basis) {
  const int64_t s = std::min(start, end);
  const int64_t e = std::max(start, end);
  const double days = static_cast<double>(static_cast<__int128>(e) - s);
  switch (basis) {
    case 0:
    case 4: {
      const auto d = days_30_360(s, e, basis == 4);
      if (!d) return Value::error(ErrorCode::Num);
      return Value::number(static_cast<double>(*d) / 360.0);
    }
    case 1:
      return actual_actual_fraction(s, e);
    case 2:
      return Value::number(days / 360.0);
    case 3:
      return Value::number(days / 365.0);
    default:
      return Value::error(ErrorCode::Num);
  }
}

FunctionTable date_difference_functions() { return kDateDifferenceFunctions; }

}  // namespace vorpane
