#include "types/serial_date.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string_view>

namespace vorpane {
namespace {

TEST(SerialDate, TableAroundThePhantomDay) {
  struct Case {
    int64_t serial;
    const char* text;
  } cases[] = {
      {1, "1900-01-01"},   {31, "1900-01-31"},   {32, "1900-02-01"},      {59, "1900-02-28"},
      {60, "1900-02-29"},  {61, "1900-03-01"},   {62, "1900-03-02"},      {366, "1900-12-31"},
      {367, "1901-01-01"}, {36584, "2000-02-28"}, {36585, "2000-02-29"}, {36586, "2000-03-01"},
      {45658, "2025-01-01"}, {2958465, "9999-12-31"}, {2958466, "10000-01-01"}, {0, "1900-01-00"},
  };
  for (const auto& c : cases) EXPECT_EQ(serial_to_date(c.serial), c.text) << c.serial;
  EXPECT_EQ(serial_to_calendar(0), (CalendarDate{1900, 1, 0}));
  EXPECT_EQ(serial_to_calendar(61), (CalendarDate{1900, 3, 1}));
}

// The walk over years and months that defines the mapping, run side by side with the arithmetic
// for every serial of the first 300 years.
TEST(SerialDate, AgreesWithTheYearAndMonthWalk) {
  auto is_leap = [](int64_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); };
  int64_t year = 1900;
  int64_t month = 1;
  int64_t day = 0;
  auto month_len = [&](int64_t y, int64_t m) {
    static const int kLen[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && is_leap(y) ? 29 : kLen[m - 1];
  };
  for (int64_t serial = 1; serial <= 110'000; ++serial) {
    if (serial == 60) {  // the 1900 system's 29 February 1900, a day the calendar lacks
      ASSERT_EQ(serial_to_date(serial), "1900-02-29");
      continue;
    }
    if (++day > month_len(year, month)) {
      day = 1;
      if (++month > 12) month = 1, ++year;
    }
    const CalendarDate d = serial_to_calendar(serial);
    ASSERT_EQ(d.year, year) << serial;
    ASSERT_EQ(d.month, month) << serial;
    ASSERT_EQ(d.day, day) << serial;
    ASSERT_EQ(serial_to_date(serial), fmt::format("{:04}-{:02}-{:02}", year, month, day));
  }
}

TEST(SerialDate, ExtremeSerialsNeitherFailNorOverflow) {
  // Before serial 1 the calendar continues backwards from "day 0 of January 1900".
  EXPECT_EQ(serial_to_date(-1), "1899-12-30");
  EXPECT_EQ(serial_to_date(-693594), "0001-01-01");
  EXPECT_EQ(serial_to_date(-693595), "0000-12-31");
  // Years beyond four digits are written in full.
  const std::string far = serial_to_date(std::numeric_limits<int64_t>::max());
  EXPECT_GT(far.size(), 20u);
  EXPECT_EQ(serial_to_calendar(std::numeric_limits<int64_t>::max()).year, std::numeric_limits<int32_t>::max());
  EXPECT_FALSE(serial_to_date(std::numeric_limits<int64_t>::min()).empty());
}

// The serial of a date inverts the walk, for every serial but the phantom 29 February 1900.
TEST(SerialDate, CalendarToSerialInvertsTheWalk) {
  for (int64_t serial = -800; serial <= 80'000; ++serial) {
    if (serial == 0 || serial == 60) continue;  // "1900-01-00" and the phantom day name no real date
    const CalendarDate d = serial_to_calendar(serial);
    ASSERT_EQ(calendar_to_serial(d.year, d.month, d.day), serial) << serial;
  }
}

TEST(SerialDate, DateTextsAsVbaReadsThem) {
  constexpr double kJan15 = 45306;  // 2024-01-15
  const struct {
    std::string_view text;
    std::optional<double> serial;
  } cases[] = {
      {"2024-01-15", kJan15},
      {"2024/1/15", kJan15},
      {"1/15/2024", kJan15},
      {"15/1/2024", kJan15},  // no month 15: read day first
      {"1-15-24", kJan15},
      {"1/15/1930", 10973},
      {"January 15, 2024", kJan15},
      {"15 jan 2024", kJan15},
      {"Jan. 15 2024", kJan15},
      {"  2024-01-15  ", kJan15},
      {"2024-01-15 10:30", kJan15 + 0.4375},
      {"1/15/2024 10:30:36 PM", kJan15 + (22 * 3600 + 30 * 60 + 36) / 86400.0},
      {"10:30", 0.4375},
      {"12:00 AM", 0.0},
      {"12:15pm", (12 * 60 + 15) / 1440.0},
      {"2024-02-29", 45351},
      {"2023-02-29", std::nullopt},
      {"2024-13-01", std::nullopt},
      {"13/13/2024", std::nullopt},
      {"2024-01-15 24:00", std::nullopt},
      {"10:60", std::nullopt},
      {"13:00 PM", std::nullopt},
      {"1/15", std::nullopt},
      {"45306", std::nullopt},
      {"abc", std::nullopt},
      {"", std::nullopt},
      {"1/2/3/4", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_date_text(c.text), c.serial) << c.text;
}

}  // namespace
}  // namespace vorpane
