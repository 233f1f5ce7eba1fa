// The number formatter below the worksheet functions: what the Python tables cannot reach (the 1904
// date system, the cache, the reading of commas and of m as month or minute, places near the cap).
#include "types/number_format.h"

#include <gtest/gtest.h>

#include <string>

namespace vorpane {
namespace {

std::string shown(double x, std::string_view code, DateSystem dates = DateSystem::Excel1900,
                  FormatDialect dialect = FormatDialect::Worksheet) {
  auto text = format_number(x, code, dialect, dates);
  return text ? *text : "<" + text.error() + ">";
}

TEST(NumberFormat, ReadsCommasAndMonthsByTheirPlace) {
  struct Case {
    double x;
    const char* code;
    const char* text;
  };
  const Case cases[] = {
      {1234567, "#,##0", "1,234,567"},      // between placeholders: grouping
      {1234567, "0,", "1235"},              // after the last one: thousands
      {1234567, "0.0,,", "1.2"},            // each trailing comma divides again
      {1234567, "#,##0,", "1,235"},         // both in one code
      {5, ",0", ",5"},                      // before every placeholder: text
      {5, "0 \"a,b\"", "5 a,b"},            // quoted: text
      {45306.75, "h m", "18 0"},            // m after h: minutes
      {45306.75, "m s", "0 0"},             // m before s: minutes
      {45306.75, "m d h", "1 15 18"},       // m with neither: month
      {45306.75, "hh \"m\" mm", "18 m 00"},  // a quoted m is text, and the next m still follows h
  };
  for (const Case& c : cases) EXPECT_EQ(shown(c.x, c.code), c.text) << c.code;
}

TEST(NumberFormat, CountsDaysInTheDateSystemGiven) {
  // Serial 0 of the 1904 system is 1 January 1904; the 1900 system's is its day 0.
  EXPECT_EQ(shown(0, "yyyy-mm-dd dddd", DateSystem::Excel1904), "1904-01-01 Friday");
  EXPECT_EQ(shown(45306, "yyyy-mm-dd", DateSystem::Excel1904), "2028-01-16");
  EXPECT_EQ(shown(0, "yyyy-mm-dd dddd"), "1900-01-00 Saturday");
  EXPECT_EQ(shown(0, "yyyy-mm-dd dddd", DateSystem::Vba), "1899-12-30 Saturday");
  // The last day is 31 December 9999 in each system.
  EXPECT_EQ(shown(2958465 - 1462, "yyyy-mm-dd", DateSystem::Excel1904), "9999-12-31");
  EXPECT_EQ(shown(2958466 - 1462, "yyyy", DateSystem::Excel1904), std::string("<") + kMsgFormatDateOutOfRange + ">");
  // Elapsed time has no calendar to leave.
  EXPECT_EQ(shown(5e6, "[h]"), "120000000");
}

TEST(NumberFormat, KeepsEachCodeParsedOnce) {
  auto a = parsed_number_format("#,##0.00;(#,##0.00)", FormatDialect::Worksheet);
  auto b = parsed_number_format("#,##0.00;(#,##0.00)", FormatDialect::Worksheet);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->get(), b->get());
  // The dialects read some codes differently, so each has its own entry.
  auto vba = parsed_number_format("#,##0.00;(#,##0.00)", FormatDialect::Vba);
  ASSERT_TRUE(vba);
  EXPECT_NE(a->get(), vba->get());
  EXPECT_EQ(shown(0.75, "nn", DateSystem::Vba, FormatDialect::Vba), "00");
  EXPECT_EQ(shown(0.75, "nn"), "nn");
}

TEST(NumberFormat, CapsTheDecimalPlaces) {
  const std::string most = "0." + std::string(65'535, '0');
  EXPECT_EQ(shown(1, most).size(), 65'537u);
  EXPECT_EQ(shown(1, most + "0"), std::string("<") + kMsgInvalidFormatCode + ">");
}

TEST(NumberFormat, GeneralKeepsElevenCharacters) {
  const std::pair<double, const char*> cases[] = {
      {1.0 / 3, "0.333333333"}, {2.0 / 3, "0.666666667"}, {123456.789012345, "123456.789"},
      {99999999999.6, "1E+11"}, {0.000123456789, "0.000123457"}, {1.5e-7, "1.5E-07"},
      {-1e300, "-1E+300"}, {12345678901.4, "12345678901"},
  };
  for (const auto& [x, text] : cases) {
    std::string out;
    append_general_number(out, x);
    EXPECT_EQ(out, text) << x;
  }
}

}  // namespace
}  // namespace vorpane
