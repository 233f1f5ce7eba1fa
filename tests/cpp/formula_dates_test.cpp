/*
 * Checks the date serials that the worksheet functions count in, and then those functions through
 * formula text. The first half compares the conversions between serials and dates with slow walks
 * over years and days, which serve as an independent reference. The second half evaluates formulas
 * with eval_text against one small sheet and compares the printed result, such as Date(45366),
 * with the expected text. Many of those expectations are built with ymd_to_serial, so if it
 * breaks, the SerialCalendar tests are the ones to read first.
 */
#include "formula/formula_eval.h"
#include "formula/formula_parser.h"
#include "formula/function_dispatch.h"
#include "formula/functions/serial_calendar.h"
#include "types/wall_clock.h"
#include "formula/functions/workdays.h"
#include "types/coercion.h"
#include "workbook/sheet_cells.h"

#include <fmt/format.h>
#include "formula_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace vorpane {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// --- reference walks: the calendar rules taken literally, year by year and day by day ---

int64_t year_length(int64_t y) { return is_leap_year(y) ? 366 : 365; }

// serial_to_ymd's walk, resumed across serials given in increasing order (one pass of years in
// all): the lengths of the years before `year` have been taken off `a` already.
struct YearWalk {
  // This and skipped move forward together and do not go back, so a date in an earlier year than
  // the last one asked for needs a new YearWalk.
  int64_t year = 1900;
  int64_t skipped = 0;  // days in the years before `year`
  YearMonthDay date_of(int64_t s) {
    // The calendar's own month lengths (February 1900 has 28 days); serial 60 is the phantom day.
    auto calendar_month = [](int64_t y, uint32_t m) -> int64_t {
      // month_length gives February 1900 its phantom 29th, but date_of has already taken that day
      // out of the count, so the true 28 is needed here.
      return m == 2 && y == 1900 ? 28 : month_length(y, m);
    };
    // Answered before the state is touched, as the walk over real days has no place for this one.
    if (s == 60) return {1900, 2, 29};
    // From 61 on the phantom day is taken off, which leaves real days counted from 1: serial 61
    // becomes 60, and less 31 and 28 that is 1 March. Because the count starts at 1, the loops go
    // on only while it exceeds the length; 365 is still 31 December 1900.
    int64_t a = (s >= 61 ? s - 1 : s) - skipped;
    while (a > year_length(year)) skipped += year_length(year), a -= year_length(year++);
    uint32_t month = 1;
    while (a > calendar_month(year, month)) a -= calendar_month(year, month++);
    return {static_cast<int32_t>(year), month, static_cast<uint32_t>(a)};
  }
  // ymd_to_serial's sum for a year at or after the current one (and after 1900).
  int64_t serial_of(int32_t y, uint32_t m, uint32_t d) {
    while (year < y) skipped += year_length(year++);
    // The 1 is the phantom day, which lies before the years asked for here: 1 January 1901 is 1 +
    // 365 + 1 = 367.
    int64_t s = 1 + skipped;
    // Months past 12 add nothing, so 13 and 14 both land on the January after, and month 0 counts
    // like month 1. The day is added unchecked and may run into later months.
    for (uint32_t month = 1; month + 1 <= m; ++month) s += month <= 12 ? month_length(y, month) : 0;
    return s + d;
  }
};

TEST(SerialCalendar, AgreesWithTheWalkOnEverySerialUpTo3Million) {
  // The day-by-day walk, 29 February 1900 (serial 60) included.
  YearMonthDay expected{1900, 1, 0};
  // Three million goes past 31 December 9999, which is serial 2958465. ASSERT stops at the first
  // wrong serial instead of reporting a long tail behind it.
  for (int64_t s = 0; s <= 3'000'000; ++s) {
    if (s > 0) {
      // The walk meets serial 60 because month_length gives February 1900 29 days; with 28 it
      // would be a day ahead from there on.
      if (++expected.day > month_length(expected.year, expected.month)) {
        expected.day = 1;
        if (++expected.month > 12) expected.month = 1, ++expected.year;
      }
    }
    const auto got = serial_to_ymd(s);
    ASSERT_TRUE(got.has_value()) << s;
    ASSERT_EQ(*got, expected) << s;
    ASSERT_EQ(ymd_to_serial(got->year, got->month, got->day), s) << s;
  }
}

TEST(SerialCalendar, AgreesWithTheYearWalkAtRandomSerialsAndDates) {
  std::mt19937_64 rng(20240315);
  std::vector<int64_t> serials(300);
  for (int64_t& s : serials) s = std::uniform_int_distribution<int64_t>(0, 1'000'000'000)(rng);
  // YearWalk moves forward only, so the serials have to be in order; the same holds for the years
  // below.
  std::sort(serials.begin(), serials.end());
  YearWalk walk;
  for (int64_t s : serials) {
    const auto got = serial_to_ymd(s);
    ASSERT_TRUE(got.has_value()) << s;
    ASSERT_EQ(*got, walk.date_of(s)) << s;
  }
  // Years after 1900 with months past December and days past the month's end.
  std::vector<int32_t> years(300);
  for (int32_t& y : years) y = std::uniform_int_distribution<int32_t>(1901, 2'700'000)(rng);
  std::sort(years.begin(), years.end());
  // A new walk, as the first one already stands at the year of the largest serial drawn.
  YearWalk sums;
  for (int32_t y : years) {
    // ymd_to_serial takes months 0, 13 and 14 and overlong days by plain addition, so a caller
    // that wants months carried into the year must do that first.
    const uint32_t m = std::uniform_int_distribution<uint32_t>(0, 14)(rng);
    const uint32_t d = std::uniform_int_distribution<uint32_t>(0, 40)(rng);
    ASSERT_EQ(ymd_to_serial(y, m, d), sums.serial_of(y, m, d)) << y << "-" << m << "-" << d;
  }
  // 1900 and the years before it: the day counts from 0 (February 1900 has its 29th).
  for (int32_t y : {1700, 1899, 1900}) {
    for (uint32_t m = 0; m <= 14; ++m) {
      for (uint32_t d = 0; d <= 32; ++d) {
        // The years before y are left out of the sum: 1 March 1900 comes to 31 + 29 + 1 = 61. For
        // 1700 and 1899 the result is therefore a day number within the year and not a serial for
        // that date.
        int64_t expected = 1 + d - 1;
        for (uint32_t month = 1; month + 1 <= m && month <= 12; ++month) expected += month_length(y, month);
        ASSERT_EQ(ymd_to_serial(y, m, d), expected) << y << "-" << m << "-" << d;
      }
    }
  }
}

TEST(SerialCalendar, TellingDatesAndTheEndsOfTheRange) {
  // The rows around serial 60 guard the phantom day, 367 is the first change of year after it, and
  // 2958466 shows that the conversion does not stop at the year 9999.
  const std::pair<int64_t, YearMonthDay> dates[] = {
      {1, {1900, 1, 1}},        {59, {1900, 2, 28}},         {60, {1900, 2, 29}},
      {61, {1900, 3, 1}},       {62, {1900, 3, 2}},          {367, {1901, 1, 1}},
      {45366, {2024, 3, 15}},   {2958465, {9999, 12, 31}},   {2958466, {10000, 1, 1}},
      {0, {1900, 1, 0}},
  };
  for (const auto& [s, ymd] : dates) EXPECT_EQ(serial_to_ymd(s), ymd) << s;
  EXPECT_EQ(ymd_to_serial(1900, 2, 29), 60);
  EXPECT_EQ(ymd_to_serial(1900, 3, 1), 61);
  EXPECT_EQ(ymd_to_serial(2024, 13, 1), 45658);
  // The same serial as month 13, 1 January 2025: months past December are not carried on here,
  // unlike in date_serial_from_parts.
  EXPECT_EQ(ymd_to_serial(2024, 14, 1), 45658);
  EXPECT_EQ(ymd_to_serial(2024, 2, 30), ymd_to_serial(2024, 3, 1));
  EXPECT_EQ(ymd_to_serial(1899, 12, 31), 365);  // years before 1900: the day of the year
  // A negative serial has no day; the last year that fits 32 bits converts, the next does not.
  EXPECT_EQ(serial_to_ymd(-1), std::nullopt);
  const int64_t last = ymd_to_serial(std::numeric_limits<int32_t>::max(), 12, 31);
  EXPECT_EQ(serial_to_ymd(last), (YearMonthDay{std::numeric_limits<int32_t>::max(), 12, 31}));
  EXPECT_EQ(serial_to_ymd(last + 1), std::nullopt);
  EXPECT_EQ(serial_to_ymd(kMax), std::nullopt);
}

TEST(SerialCalendar, DateCoreNormalises) {
  auto date = [](double y, double m, double d) {
    auto r = date_serial_from_parts(y, m, d);
    return r ? value_debug_text(*r) : "message: " + r.error();
  };
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(date(1900, 2, 29), "Date(60)");
  EXPECT_EQ(date(1900, 3, 0), "Date(60)");
  EXPECT_EQ(date(1900, 1, 60), "Date(60)");
  EXPECT_EQ(date(1900, 1, 0), "Date(0)");
  // Years from 0 to 1899 are counted from 1900, so 0 is 1900 and 1899 is 3799.
  EXPECT_EQ(date(0, 1, 1), "Date(1)");
  EXPECT_EQ(date(1899, 1, 1), "Date(693598)");  // 3799-01-01
  EXPECT_EQ(date(2024.9, 2.9, 3.9), fmt::format("Date({})", ymd_to_serial(2024, 2, 3)));
  EXPECT_EQ(date(2024, 14, 1), fmt::format("Date({})", ymd_to_serial(2025, 2, 1)));
  // Month 0 is the December before, so month -1 of 2024 is November 2023.
  EXPECT_EQ(date(2024, -1, 1), fmt::format("Date({})", ymd_to_serial(2023, 11, 1)));
  EXPECT_EQ(date(1901, 0, 1), fmt::format("Date({})", ymd_to_serial(1900, 12, 1)));
  EXPECT_EQ(date(2023, 2, 29), fmt::format("Date({})", ymd_to_serial(2023, 3, 1)));
  EXPECT_EQ(date(2024, 1, -1), fmt::format("Date({})", ymd_to_serial(2023, 12, 30)));
  // The limit applies to the year once the months are carried, not to the day: day 32 of December
  // 9999 still gets a serial, while month 13 of that year is refused below.
  EXPECT_EQ(date(9999, 12, 32), "Date(2958466)");
  for (auto [y, m, d] : {std::tuple{1900.0, 1.0, -1.0}, {-1.0, 1.0, 1.0}, {10000.0, 1.0, 1.0}, {1900.0, 0.0, 1.0},
                         {9999.0, 13.0, 1.0}, {2000.0, 1.0, -9e18}, {2000.0, -1e300, 1.0}, {2000.0, 1e300, 1.0}}) {
    EXPECT_EQ(date(y, m, d), "Error(Num)") << y << " " << m << " " << d;
  }
  // A part that is infinite or NaN gives #VALUE!, whereas a finite one that leads out of range
  // gives #NUM!.
  EXPECT_EQ(date(2000, 1, inf), "Error(Value)");
  EXPECT_EQ(date(std::nan(""), 1, 1), "Error(Value)");
  EXPECT_EQ(date(2000, 1, 1e19), "Error(Num)");  // the day offset leaves 64 bits
  EXPECT_EQ(date(2000, 1, -1e19), "Error(Num)");
  EXPECT_EQ(date(1900, 1, 1e19), fmt::format("Date({})", kMax));  // January 1900 alone reaches the limit
}

// The largest offset, 2147483647 months, is 178956970 years and 7 months, which takes March 2024
// to an October. EDATE refuses that same offset, as its own rows show.
TEST(SerialCalendar, MonthStepsClampToTheTargetMonthOnly) {
  const int64_t jan31 = ymd_to_serial(2024, 1, 31);
  EXPECT_EQ(add_months_to_serial(jan31, 1), ymd_to_serial(2024, 2, 29));
  // Two single steps are not one double step: the first drops the 31st to the 29th, and the second
  // starts from there and gives 29 March.
  EXPECT_EQ(add_months_to_serial(*add_months_to_serial(jan31, 1), 1), ymd_to_serial(2024, 3, 29));
  EXPECT_EQ(add_months_to_serial(ymd_to_serial(2024, 3, 31), -1), ymd_to_serial(2024, 2, 29));
  EXPECT_EQ(add_months_to_serial(ymd_to_serial(2023, 12, 31), 6), ymd_to_serial(2024, 6, 30));
  EXPECT_EQ(add_months_to_serial(31, 1), 60);  // February 1900 ends on its 29th
  EXPECT_EQ(add_months_to_serial(60, 1), ymd_to_serial(1900, 3, 29));
  // Offsets near the 32-bit limits are summed in 64 bits.
  EXPECT_EQ(add_months_to_serial(45366, std::numeric_limits<int32_t>::max()),
            ymd_to_serial(2024 + 178956970, 10, 15));
  EXPECT_EQ(add_months_to_serial(-1, 1), std::nullopt);
}

TEST(SerialCalendar, WeekdayRule) {
  // Each row holds the serial, the weekday counted from Sunday = 0 and the one from Monday = 0.
  // Serial 1 counts as a Sunday although 1 January 1900 was a Monday; the phantom day makes up for
  // it, so the weekdays are true from serial 61. Negative serials need a remainder within 0 to 6:
  // -7 + 6 = -1 has to come out as 6, where % gives -1.
  const std::tuple<int64_t, int, int> days[] = {
      {1, 0, 6}, {0, 6, 5}, {59, 2, 1}, {60, 3, 2}, {61, 4, 3}, {45366, 5, 4}, {-1, 5, 4}, {-7, 6, 5},
  };
  for (const auto& [s, sunday_based, monday_based] : days) {
    EXPECT_EQ(weekday_from_sunday(s), sunday_based) << s;
    EXPECT_EQ(weekday_from_monday(s), monday_based) << s;
  }
  // The extreme serials keep a weekday consistent with their neighbours.
  EXPECT_EQ((weekday_from_sunday(kMin) + 1) % 7, weekday_from_sunday(kMin + 1));
  // Adding an offset before taking the remainder would overflow at kMax, so a neighbour is used to
  // check the end.
  EXPECT_EQ((weekday_from_sunday(kMax - 1) + 1) % 7, weekday_from_sunday(kMax));
}

// --- the worksheet functions, through formula text ---

std::string D(int64_t serial) { return fmt::format("Date({})", serial); }
// Expected dates come from ymd_to_serial, which the tests above check against the walks.
std::string D(int32_t y, uint32_t m, uint32_t d) { return D(ymd_to_serial(y, m, d)); }
std::string I(int64_t n) { return fmt::format("Integer({})", n); }
std::string F(double x) { return "Float(" + float_debug_text(x) + ")"; }
std::string M(const std::string& text) { return "message: " + text; }
const std::string kNum = "Error(Num)";
const std::string kValue = "Error(Value)";

struct Case {
  std::string formula;
  std::string expected;
};

// H1:H4 = 45369, "x", #N/A, empty; H5 = TRUE; J1 = the text 2024-03-15; K1 = infinity, K2 = NaN;
// L1:L2 = 45369 (a Monday), 45367 (a Saturday).
SheetCells date_sheet() {
  SheetCells s;
  // Row first, then column: 8 is H, 10 is J, 11 is K and 12 is L. H4 is left unset to be the empty
  // cell.
  s.set_value(1, 8, Value::integer(45369));
  s.set_value(2, 8, Value::str("x"));
  s.set_value(3, 8, Value::error(ErrorCode::NA));
  s.set_value(5, 8, Value::boolean(true));
  s.set_value(1, 10, Value::str("2024-03-15"));
  s.set_value(1, 11, Value::number(std::numeric_limits<double>::infinity()));
  s.set_value(2, 11, Value::number(std::numeric_limits<double>::quiet_NaN()));
  s.set_value(1, 12, Value::integer(45369));
  s.set_value(2, 12, Value::integer(45367));
  return s;
}

void expect_cases(const std::vector<Case>& cases) {
  const SheetCells cells = date_sheet();
  for (const Case& c : cases) EXPECT_EQ(eval_text(c.formula, cells), c.expected) << c.formula;
}

TEST(DateFunctions, AllNamesAreRegistered) {
  for (std::string_view name : {"DATE", "TIME", "TODAY", "NOW", "YEAR", "MONTH", "DAY", "HOUR", "MINUTE", "SECOND",
                                "DAYS", "EDATE", "EOMONTH", "DATEVALUE", "TIMEVALUE", "WEEKDAY", "WEEKNUM",
                                "ISOWEEKNUM", "WORKDAY", "WORKDAY.INTL", "NETWORKDAYS", "DATEDIF", "DAYS360",
                                "YEARFRAC"}) {
    EXPECT_NE(find_worksheet_function(name), nullptr) << name;
  }
}

TEST(DateFunctions, ConstructionAndParts) {
  // Clock parts add up to seconds of a day: TIME(1,-30,0) is 1800 / 86400 and 25 hours wrap to
  // 1/24, but a total below zero is refused. Reading a time rounds to the second first: 0.999999
  // of a day is 86399.91 seconds, which becomes 86400 and so midnight, minute 0. The argument
  // count is checked before the arguments, so NOW(NA()) gives #VALUE! and not #N/A.
  expect_cases({
      {"DATE(2024,2,30)", D(2024, 3, 1)},
      {"DATE(99,1,1)", D(1999, 1, 1)},
      {"DATE(1900,1,0)", D(0)},
      {"DATE(10000,1,1)", kNum},
      {"DATE(1,2)", kValue},
      {"DATE(\"x\",1)", kValue},  // count first: nothing evaluated
      {"DATE(H3,1,1)", "Error(NA)"},
      {"DATE(\"2024\",TRUE,1)", D(2024, 1, 1)},
      {"DAY(DATE(1900,2,29))", I(29)},
      {"MONTH(DATE(1900,2,29))", I(2)},
      {"YEAR(60)", I(1900)},
      {"YEAR(0)", I(1900)},
      {"MONTH(0)", I(1)},
      {"DAY(0)", I(0)},
      {"YEAR(45366.9)", I(2024)},
      {"YEAR(-5)", kNum},  // a negative serial is no date
      {"MONTH(-5)", kNum},
      {"DAY(-5)", kNum},
      {"YEAR(9000000000000000000)", kNum},  // a year beyond 32 bits
      {"TIME(12,0,0)", F(0.5)},
      {"TIME(25,0,0)", F(1.0 / 24)},  // wrapped past midnight
      {"TIME(0,90,0)", F(0.0625)},
      {"TIME(-1,0,0)", kNum},
      {"TIME(1,-30,0)", F(1800.0 / 86400)},
      {"TIME(0,0,0.5)", F(0)},  // parts are whole
      {"TIME(32768,0,0)", kNum},
      {"HOUR(0.5)", I(12)},
      {"HOUR(0.75)", I(18)},
      {"HOUR(45366.5)", I(12)},
      {"HOUR(-0.25)", kNum},  // a negative time
      {"SECOND(TIME(0,0,11))", I(11)},  // rounded to the second, as the text shows it
      {"MINUTE(TIME(0,13,0))", I(13)},
      {"SECOND(TIME(0,1,1))", I(1)},
      {"MINUTE(0.999999)", I(0)},  // 23:59:59.9 rounds to midnight
      {"HOUR(K1)", kNum},  // no clock time for a number that is not finite
      {"SECOND(K2)", kNum},
      {"DAYS(45366,45292)", I(74)},
      {"DAYS(\"45366\",45292)", I(74)},
      {"DAYS(J1,45292)", I(74)},  // a date text reads as its serial
      {"DAYS(-9000000000000000000,9000000000000000000)", kNum},
      {"TODAY(1)", kValue},
      {"NOW(NA())", kValue},
  });
}

TEST(DateFunctions, MonthSteps) {
  // Fractions of an offset are cut toward zero, so -1.9 months is -1. At the 32-bit limit, 3 +
  // 2147483644 - 1 = 2147483646 still fits; that is 178956970 years and 6 months from January
  // 2024, hence July 178958994.
  expect_cases({
      {"EDATE(45366,0)", D(45366)},
      {"EDATE(45366.7,0)", D(45366)},
      {"EDATE(DATE(2024,1,31),1)", D(2024, 2, 29)},
      {"EDATE(DATE(2023,1,31),1)", D(2023, 2, 28)},
      {"EDATE(DATE(2024,3,31),-1)", D(2024, 2, 29)},
      {"EDATE(DATE(2024,3,31),-1.9)", D(2024, 2, 29)},
      {"EDATE(60,1)", D(1900, 3, 29)},
      {"EOMONTH(DATE(2024,3,15),-2)", D(2024, 1, 31)},
      {"EOMONTH(59,0)", D(60)},  // February 1900 ends on its 29th
      {"EOMONTH(60,0)", D(60)},
      {"EOMONTH(45366,1.9)", D(2024, 4, 30)},
      // Before 1 January 1900, from a negative serial, or past 32 bits of months: #NUM!.
      {"EDATE(1,-1)", kNum},
      {"EOMONTH(45366,-1500)", kNum},
      {"EDATE(-1,1)", kNum},
      {"EDATE(45366,3000000000)", kNum},
      {"EDATE(45366,-3000000000)", kNum},
      {"EDATE(45366,2147483644)", D(178958994, 7, 15)},
      {"EDATE(45366,2147483647)", kNum},  // month 3 + offset - 1 leaves 32 bits
      {"EDATE(45366,1/0)", "Error(DivZero)"},
      {"EDATE(45366)", kValue},
  });
}

TEST(DateFunctions, ClockOfTodayAndNow) {
  // The call returns the source it replaces, which has to be put back at the end. The fixed time
  // is a day and a half after 1 January 1970, serial 25569, so NOW is 25570.5 and TODAY drops the
  // half.
  const WallClockSource previous = set_wall_clock_source([] { return int64_t{86400 + 43200}; });
  expect_cases({{"NOW()", F(25570.5)}, {"TODAY()", D(25570)}});
  set_wall_clock_source([] { return int64_t{-5}; });  // before 1970 counts as 0
  expect_cases({{"NOW()", F(25569)}, {"TODAY()", D(25569)}});
  // Put back before the last check, which needs the real clock, and for the tests that run
  // afterwards.
  set_wall_clock_source(previous);
  // The system clock reads some day after 2020.
  const auto today = eval_text("TODAY()", SheetCells{});
  // substr(5) skips "Date(" and stoll stops at the closing bracket. 43831 is 1 January 2020.
  EXPECT_GT(std::stoll(today.substr(5)), 43831) << today;
}

TEST(DateFunctions, DateAndTimeText) {
  const std::string march15 = D(45366);
  // DATEVALUE checks the time although it leaves it out, so 25:30 spoils a valid date. Both
  // functions want text: a number gives #VALUE! even when it is a date. T or t may stand between
  // date and time, but the t in October must not be taken for it. Hours may have a fraction:
  // "10.5:00" is 10.5 / 24 = 0.4375, the same as 10:30.
  expect_cases({
      {"DATEVALUE(\"2024-03-15\")", march15},
      {"DATEVALUE(\"2024/3/15\")", march15},
      {"DATEVALUE(\" 2024-03-15 \")", march15},
      {"DATEVALUE(\"March 15, 2024\")", march15},
      {"DATEVALUE(\"15 MARCH 2024\")", march15},
      {"DATEVALUE(\"mar,15,2024\")", march15},
      {"DATEVALUE(\"15 sept 2024\")", D(2024, 9, 15)},
      {"DATEVALUE(\"2024-03-15T08:00:00\")", march15},
      {"DATEVALUE(\"2024-03-15t08:00\")", march15},
      {"DATEVALUE(\"2024-03-15 08:00\")", march15},
      {"DATEVALUE(J1)", march15},
      {"DATEVALUE(DATE(2024,3,15))", kValue},  // a date is a number, not text
      {"DATEVALUE(60)", kValue},
      {"DATEVALUE(\"3/15/2024\")", march15},  // month first unless the year is
      {"DATEVALUE(\"3-15-24\")", march15},
      {"DATEVALUE(\"12/31/99\")", D(1999, 12, 31)},
      {"DATEVALUE(\"15.03.2024\")", kValue},
      {"DATEVALUE(\"0-1-1\")", kValue},
      {"DATEVALUE(\"1900-2-29\")", D(60)},
      {"DATEVALUE(\"2/29/2023\")", kValue},  // no such day
      {"DATEVALUE(\"1/1/1899\")", kValue},
      {"DATEVALUE(\"2024 March 15\")", march15},
      {"DATEVALUE(\"March 2024\")", D(2024, 3, 1)},
      {"DATEVALUE(\"inf-1-1\")", kValue},
      {"DATEVALUE(\"10000-1-1\")", kValue},
      {"DATEVALUE(\"15-Mar-2024\")", march15},
      {"DATEVALUE(\"2024-03\")", kValue},
      {"DATEVALUE(\"2024--15\")", kValue},
      {"DATEVALUE(\"March 15 2024 x\")", kValue},
      {"DATEVALUE(\" March 15, 2024 10:30\")", march15},
      {"DATEVALUE(\"October 5, 2024 10:30\")", D(2024, 10, 5)},
      {"DATEVALUE(\"October 5, 2024 25:30\")", kValue},
      {"DATEVALUE(45366)", kValue},
      {"DATEVALUE(H3)", "Error(NA)"},  // an error argument passes on
      {"DATEVALUE()", kValue},
      {"TIMEVALUE(\"10:30\")", F(0.4375)},
      {"TIMEVALUE(\"22:30\")", F(0.9375)},
      {"TIMEVALUE(\" 10:30 PM\")", F(0.9375)},
      {"TIMEVALUE(\"10:30pm\")", F(0.9375)},
      {"TIMEVALUE(\"12:00 am\")", F(0)},
      {"TIMEVALUE(\"12:00 pm\")", F(0.5)},
      {"TIMEVALUE(\"12:30am\")", F(1800.0 / 86400)},
      {"TIMEVALUE(\"10.5:00\")", F(0.4375)},
      {"TIMEVALUE(\"10:30:15.25\")", F((15.25 + (30 * 60 + 10 * 3600)) / 86400)},
      {"TIMEVALUE(0.5)", kValue},
      {"TIMEVALUE(\"2024-03-15 10:30\")", F(0.4375)},  // the date is read and left out
  });
  // With am or pm the hour 0 is refused as well as 13, and a time needs two or three parts. A bad
  // date fails too, although TIMEVALUE leaves the date out of its result.
  for (const char* bad : {"24:00", "0:30 am", "13:00 pm", "10:60", "10:30:60", "10", "1:2:3:4", "10:30:",
                          "2024-13-15 10:30", "10:30 p.m.", "-1:00", "nan:00", "am"}) {
    expect_cases({{fmt::format("TIMEVALUE(\"{}\")", bad), kValue}});
  }
}

TEST(DateFunctions, WeekdaysAndWeekNumbers) {
  // 45366 is a Friday. Type 12 starts the week on Tuesday, so in 2024 Monday 1 January is a week
  // by itself, week 2 begins at 45293, and 31 December, 364 days later, falls in week 54. Type 21
  // goes by ISO weeks and puts that day in week 1. A type with a fraction is refused and not cut,
  // and WEEKDAY("x",4) shows that a bad date is reported ahead of a bad type.
  expect_cases({
      {"WEEKDAY(1)", I(1)},
      {"WEEKDAY(0)", I(7)},
      {"WEEKDAY(45366)", I(6)},
      {"WEEKDAY(45366,2)", I(5)},
      {"WEEKDAY(45366,3)", I(4)},
      {"WEEKDAY(45366,11)", I(5)},
      {"WEEKDAY(45366,12)", I(4)},
      {"WEEKDAY(45366,16)", I(7)},
      {"WEEKDAY(45367,16)", I(1)},
      {"WEEKDAY(45366,17)", I(6)},
      {"WEEKDAY(-1)", kNum},
      {"WEEKDAY(45366,1.5)", kNum},
      {"WEEKDAY(45366,-1)", kNum},
      {"WEEKDAY(45366,4294967296)", kNum},
      {"WEEKDAY(45366,4)", kNum},
      {"WEEKDAY(45366,21)", kNum},
      {"WEEKDAY(\"x\",4)", kValue},
      {"WEEKNUM(45366)", I(11)},
      {"WEEKNUM(45366,12)", I(12)},
      {"WEEKNUM(45366,3)", kNum},
      {"WEEKNUM(45366,0)", kNum},
      {"WEEKNUM(45366,0.5)", kNum},
      {"WEEKNUM(7)", I(1)},
      {"WEEKNUM(8)", I(2)},
      {"WEEKNUM(7,2)", I(2)},
      {"WEEKNUM(45657)", I(53)},
      {"WEEKNUM(45657,12)", I(54)},
      {"WEEKNUM(45657,21)", I(1)},
      {"WEEKNUM(9000000000000000000)", kNum},
      {"ISOWEEKNUM(45292)", I(1)},
      {"ISOWEEKNUM(45291)", I(52)},
      {"ISOWEEKNUM(45657)", I(1)},
      {"ISOWEEKNUM(DATE(2021,1,3))", I(53)},
      {"ISOWEEKNUM(DATE(2026,12,31))", I(53)},
      {"ISOWEEKNUM(DATE(2027,1,1))", I(53)},
      {"ISOWEEKNUM(1)", I(52)},
      {"ISOWEEKNUM(0)", I(52)},
      {"ISOWEEKNUM(-9000000000000000000)", I(52)},
      {"ISOWEEKNUM(2)", I(1)},
      {"ISOWEEKNUM(8)", I(1)},
      {"ISOWEEKNUM(1,2)", kValue},
  });
}

TEST(DateFunctions, WorkingDays) {
  // NETWORKDAYS counts both ends, and a holiday on a Saturday takes nothing more off: 6 days less
  // the Monday in L1 is 5. Weekend texts start on Monday, so "0000011" is Saturday and Sunday. In
  // the row with 10^15 days the first five working days after serial 1 end at serial 6, and 2 *
  // 10^14 - 1 further weeks of 7 days give 1399999999999999.
  expect_cases({
      {"WORKDAY(45366,1)", D(45369)},
      {"WORKDAY(45366,-1)", D(45365)},
      {"WORKDAY(45367,0)", D(45367)},
      {"WORKDAY(45366,5)", D(45373)},
      {"WORKDAY(45366,2.9)", D(45370)},
      {"WORKDAY(45366,1,45369)", D(45370)},
      // H1:H5: 45369, text, #N/A, empty (serial 0), TRUE (serial 1); the text and error are passed over.
      {"WORKDAY(45366,1,H1:H5)", D(45370)},
      {"NETWORKDAYS(45366,45373)", I(6)},
      {"NETWORKDAYS(45373,45366)", I(-6)},
      {"NETWORKDAYS(45367,45368)", I(0)},
      {"NETWORKDAYS(45366,45366)", I(1)},
      {"NETWORKDAYS(45366,45373,L1:L2)", I(5)},
      {"WORKDAY.INTL(-1,1,11,H1:H5)", D(2)},  // the empty cell makes Saturday 0 a holiday
      {"WORKDAY.INTL(0,1,17,H1:H5)", D(2)},   // TRUE makes Sunday 1 a holiday
      {"WORKDAY.INTL(45366,1,11)", D(45367)},
      {"WORKDAY.INTL(45366,1,\"1111100\")", D(45367)},
      {"WORKDAY.INTL(45366,1,\"0000011\")", D(45369)},
      {"WORKDAY.INTL(45366,1,TRUE)", D(45369)},
      {"WORKDAY.INTL(45366,1,\"000001\")", kValue},
      {"WORKDAY.INTL(45366,1,\"0000012\")", kValue},
      {"WORKDAY.INTL(45366,1,\"1\")", kValue},
      {"WORKDAY.INTL(45366,1,1.5)", kNum},
      {"WORKDAY.INTL(45366,1,8)", kNum},
      {"WORKDAY.INTL(45366,1,-3)", kNum},
      {"WORKDAY.INTL(45366,1,)", D(45369)},  // left empty: the default weekend
      {"WORKDAY.INTL(45366,1,H3)", "Error(NA)"},
      {"WORKDAY.INTL(45366,1,\"1111111\")", kValue},
      {"WORKDAY.INTL(45366,0,\"1111111\")", D(45366)},
      {"WORKDAY(45366,1,A1:Z40000)", M("Range too large (1040000 cells); maximum is 1,000,000")},
      {"WORKDAY(45366)", kValue},
      {"WORKDAY.INTL(45366)", kValue},
      {"NETWORKDAYS(1,2,3,4)", kValue},
      // Far beyond any calendar: whole weeks at a time, and #NUM! past the 64-bit serials.
      {"WORKDAY(1,1000000000000000)", D(1399999999999999)},
      {"WORKDAY(1,-1000000000000000)", D(-1399999999999998)},
      {"NETWORKDAYS(1,1000000000000000)", I(714285714285715)},
      {"WORKDAY(9000000000000000000,1000000000000000000)", kNum},
      {"NETWORKDAYS(-9000000000000000000,9000000000000000000)", kNum},
      {"NETWORKDAYS(9000000000000000000,-9000000000000000000,H1)", kNum},
  });
}

// The day-by-day rules, literally.
int64_t walk_workday(int64_t s, int64_t n, const WeekendMask& mask, const HolidaySet& holidays) {
  // The move comes before the test, so the start day itself is not counted, and n = 0 returns it
  // as it is, even on a weekend.
  const int64_t step = n > 0 ? 1 : -1;
  for (int64_t k = n > 0 ? n : -n; k > 0;) {
    s += step;
    if (!mask.is_weekend(s) && !holidays.contains(s)) --k;
  }
  return s;
}

int64_t walk_count(int64_t first, int64_t last, const WeekendMask& mask, const HolidaySet& holidays) {
  int64_t count = 0;
  for (int64_t s = first; s <= last; ++s) count += !mask.is_weekend(s) && !holidays.contains(s) ? 1 : 0;
  return count;
}

TEST(DateFunctions, WorkingDaysAgreeWithTheDayByDayWalk) {
  std::mt19937_64 rng(7);
  auto pick = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
  for (int i = 0; i < 1500; ++i) {
    std::string mask_text;
    for (int d = 0; d < 7; ++d) mask_text += pick(0, 2) == 0 ? '1' : '0';
    // Seven weekend days would keep walk_workday running without end, so one of them is opened up.
    if (mask_text == "1111111") mask_text[pick(0, 6)] = '0';
    const WeekendMask mask = *parse_weekend_mask(Value::str(mask_text));
    const int64_t s = pick(-50, 60000);
    const int64_t n = pick(-80, 80);
    SheetCells cells;
    std::vector<Value> listed;
    const int64_t holiday_count = pick(0, 12);
    for (int64_t h = 0; h < holiday_count; ++h) {
      // Drawn on both sides of the start, so holidays can repeat or fall on a weekend; neither may
      // be taken off twice.
      listed.push_back(Value::integer(s + pick(-40, 120)));
      cells.set_value(static_cast<uint32_t>(h + 1), 1, listed.back());
    }
    const HolidaySet holidays = collect_holiday_set(listed);
    const std::string range = holiday_count == 0 ? "" : fmt::format(",A1:A{}", holiday_count);
    const std::string expected = n == 0 ? D(s) : D(walk_workday(s, n, mask, holidays));
    ASSERT_EQ(eval_text(fmt::format("WORKDAY.INTL({},{},\"{}\"{})", s, n, mask_text, range), cells), expected)
        << mask_text << " " << s << " " << n;
    const int64_t e = s + pick(-100, 100);
    const int64_t first = std::min(s, e);
    const int64_t last = std::max(s, e);
    // Called directly, as NETWORKDAYS has no argument for the weekend. The formula is compared
    // below just when the draw happens to be Saturday and Sunday, on average about 22 of the 1500
    // rounds.
    ASSERT_EQ(count_workdays(mask, holidays, first, last), walk_count(first, last, mask, holidays))
        << mask_text << " " << first << " " << last;
    if (mask_text == "0000011") {
      const int64_t count = walk_count(first, last, mask, holidays);
      const std::string formula = fmt::format("NETWORKDAYS({},{}{})", s, e, range);
      ASSERT_EQ(eval_text(formula, cells), I(e < s ? -count : count)) << formula;
    }
  }
  // NETWORKDAYS accepts its ends in either order and changes the sign; for count_workdays a first
  // day after the last is an empty range.
  EXPECT_EQ(count_workdays(default_weekend_mask(), {}, 5, 4), 0);
}

TEST(DateFunctions, DifferencesAndYearFractions) {
  const std::string a = "DATE(2024,1,31)";
  const std::string b = "DATE(2024,3,1)";
  // Paired with late, this is one day short of four years, which gives 3 years, 47 months and 1460
  // days.
  const std::string leap = "DATE(2020,2,29)";
  const std::string late = "DATE(2024,2,28)";
  // The two rules of DAYS360 differ on month ends: from 15 January to 31 March the US rule keeps
  // the 31st, 60 + 16 = 76, and the European one makes it the 30th, 75. YEARFRAC with basis 1
  // divides a span of more than a year by the average length of the years it touches, so 1 July
  // 2023 to 1 July 2025 is 731 / (1096 / 3). The basis is cut to a whole number, so 1.9 is 1 and
  // -0.5 is 0.
  expect_cases({
      {"DATEDIF(" + a + "," + b + ",\"D\")", I(30)},
      {"DATEDIF(" + a + "," + b + ",\"M\")", I(1)},
      {"DATEDIF(" + a + "," + b + ",\"Y\")", I(0)},
      {"DATEDIF(" + a + "," + b + ",\"md\")", I(-1)},  // 29 - 31 + 1, as worksheets give it
      {"DATEDIF(" + a + "," + b + ",\"Ym\")", I(1)},
      {"DATEDIF(" + a + "," + b + ",\"YD\")", I(30)},
      {"DATEDIF(DATE(2023,5,20),DATE(2024,3,10),\"MD\")", I(19)},  // on from 20 February
      {"DATEDIF(" + leap + "," + late + ",\"D\")", I(1460)},
      {"DATEDIF(" + leap + "," + late + ",\"M\")", I(47)},
      {"DATEDIF(" + leap + "," + late + ",\"Y\")", I(3)},
      {"DATEDIF(" + leap + "," + late + ",\"MD\")", I(30)},
      {"DATEDIF(" + leap + "," + late + ",\"YM\")", I(11)},
      {"DATEDIF(" + leap + "," + late + ",\"YD\")", I(364)},
      {"DATEDIF(DATE(2024,2,29),DATE(2025,3,1),\"YD\")", I(0)},
      {"DATEDIF(DATE(2023,6,15),DATE(2024,6,15),\"Y\")", I(1)},
      {"DATEDIF(DATE(2023,6,15),DATE(2024,6,14),\"Y\")", I(0)},
      {"DATEDIF(DATE(2023,6,15),DATE(2024,5,20),\"YM\")", I(11)},
      {"DATEDIF(DATE(2023,6,15),DATE(2024,6,10),\"YM\")", I(11)},
      {"DATEDIF(DATE(2023,6,15),DATE(2024,7,10),\"YM\")", I(0)},
      {"DATEDIF(" + b + "," + a + ",\"D\")", kNum},  // the start after the end
      {"DATEDIF(" + b + "," + a + ",\"x\")", kNum},
      {"DATEDIF(" + a + "," + b + ",\"w\")", kNum},  // no such unit
      {"DATEDIF(" + a + "," + b + ",\" d\")", kNum},
      {"DATEDIF(-3,5,\"D\")", kNum},
      {"DATEDIF(45366,9000000000000000000,\"D\")", kNum},
      {"DATEDIF(1,2)", kValue},
      {"DAYS360(DATE(2024,1,31),DATE(2024,3,31))", I(60)},
      {"DAYS360(DATE(2024,1,31),DATE(2024,3,31),TRUE)", I(60)},
      {"DAYS360(DATE(2024,2,29),DATE(2024,3,31))", I(30)},
      {"DAYS360(DATE(2024,2,29),DATE(2024,3,31),1)", I(31)},
      {"DAYS360(DATE(2024,1,15),DATE(2024,3,31))", I(76)},
      {"DAYS360(DATE(2024,1,15),DATE(2024,3,31),\"FALSE\")", I(75)},  // any non-empty text is true
      {"DAYS360(DATE(2023,2,28),DATE(2023,3,31))", I(30)},
      {"DAYS360(DATE(2023,2,28),DATE(2023,3,31),TRUE)", I(32)},
      {"DAYS360(DATE(2024,3,31),DATE(2024,1,31))", I(-60)},
      {"DAYS360(59,60)", I(1)},
      {"DAYS360(59,60,H3)", I(1)},  // an error value counts as false: the US rule
      {"DAYS360(59,60,TRUE)", I(1)},  // the European rule keeps the 28th: 28 to 29 February 1900
      {"DAYS360(-1,60)", kNum},
      {"YEARFRAC(DATE(2024,1,1),DATE(2024,7,1))", F(0.5)},
      {"YEARFRAC(DATE(2024,1,1),DATE(2024,7,1),1)", F(182.0 / 366)},
      {"YEARFRAC(DATE(2024,1,1),DATE(2024,7,1),1.9)", F(182.0 / 366)},
      {"YEARFRAC(DATE(2024,1,1),DATE(2024,7,1),2)", F(182.0 / 360)},
      {"YEARFRAC(DATE(2024,1,1),DATE(2024,7,1),3)", F(182.0 / 365)},
      {"YEARFRAC(DATE(2024,1,1),DATE(2024,7,1),4)", F(0.5)},
      {"YEARFRAC(DATE(2024,1,1),DATE(2024,7,1),-0.5)", F(0.5)},
      // A span of at most a year over a year end counts over 366 when it takes in a 29 February.
      {"YEARFRAC(DATE(2023,7,1),DATE(2024,7,1),1)", F(1.0)},
      {"YEARFRAC(DATE(2024,7,1),DATE(2023,7,1),1)", F(1.0)},
      {"YEARFRAC(DATE(2024,3,1),DATE(2025,3,1),1)", F(365.0 / 365)},
      {"YEARFRAC(DATE(2023,3,1),DATE(2024,2,1),1)", F(337.0 / 365)},
      {"YEARFRAC(DATE(2025,7,1),DATE(2023,7,1),1)", F(731.0 / ((365.0 + 366 + 365) / 3))},
      {"YEARFRAC(DATE(2024,7,1),DATE(2024,1,1))", F(0.5)},
      {"YEARFRAC(1,2,5)", kNum},
      {"YEARFRAC(1,2,-1)", kNum},
      {"YEARFRAC(1,2,\"x\")", kValue},
      {"YEARFRAC(1)", kValue},
  });
}

}  // namespace
}  // namespace vorpane
