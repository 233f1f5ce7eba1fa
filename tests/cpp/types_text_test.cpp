#include "types/number_format.h"
#include "types/os_failure.h"
#include "types/text_quote.h"
#include "types/unicode.h"

#include <gtest/gtest.h>

#include <string>

namespace vorpane {
namespace {

using namespace std::string_literals;

TEST(OsFailure, ReadBackFromTheMessageWhereverItTravelled) {
  EXPECT_EQ(os_failure_text(2, "/d/b.xlsx"), "[Errno 2] No such file or directory: '/d/b.xlsx'");
  struct Case {
    std::string message;
    int error;
    std::string description, path, context;
  } cases[] = {
      {os_failure_text(21, "/d/b.xlsx"), 21, "Is a directory", "/d/b.xlsx", ""},
      {"cannot read '/x': " + os_failure_text(13, "/x", "refusing"), 13, "refusing", "/x", "cannot read '/x': "},
      // A path holding quotes and the marks themselves reads whole up to the message's end.
      {os_failure_text(2, "/it's: '[Errno 3] x'"), 2, "No such file or directory", "/it's: '[Errno 3] x'", ""},
      {os_failure_text(2, ""), 2, "No such file or directory", "", ""},
      {"[Errno x] no: 'p' then " + os_failure_text(5, "/p"), 5, "Input/output error", "/p", "[Errno x] no: 'p' then "},
  };
  for (const Case& c : cases) {
    const std::optional<OsFailure> got = parse_os_failure(c.message);
    ASSERT_TRUE(got) << c.message;
    EXPECT_EQ(std::tie(got->error, got->description, got->path, got->context),
              std::tie(c.error, c.description, c.path, c.context)) << c.message;
  }
  for (const std::string message : {"No such file or directory"s, "Not a zip archive"s,
                                    os_failure_text(2, "/p") + " (while saving)", "[Errno ] x: 'p'"s,
                                    "[Errno 2]x: 'p'"s, "[Errno 2] x 'p'"s}) {
    EXPECT_FALSE(parse_os_failure(message)) << message;
  }
}

TEST(JsonQuote, Escapes) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"", "\"\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\t\n\x01", "\"\\t\\n\\u0001\""},
      {"\r", "\"\\r\""},
      {"\b\f", "\"\\u0008\\u000c\""},
      {"\x1f", "\"\\u001f\""},
      {"\0x"s, "\"\\u0000x\""},
      {"\x7f", "\"\x7f\""},
      {"/", "\"/\""},
      {"\xc3\xa9/\xe2\x82\xac", "\"\xc3\xa9/\xe2\x82\xac\""},  // é/€ unchanged
      {"\xc2\x85\xe2\x80\xa8", "\"\xc2\x85\xe2\x80\xa8\""},      // NEL and LINE SEPARATOR too
  };
  for (const auto& c : cases) EXPECT_EQ(json_quote(c.in), c.out);
  EXPECT_EQ(json_quote("a\"b\\c").size(), 9u);
}

TEST(XmlEscape, FiveCharactersOnce) {
  EXPECT_EQ(xml_escape("a<b>&c"), "a&lt;b&gt;&amp;c");
  EXPECT_EQ(xml_escape("&amp;"), "&amp;amp;");
  EXPECT_EQ(xml_escape("\"'"), "&quot;&apos;");
  EXPECT_EQ(xml_escape("\t\n\x01 \xc3\xa9"), "\t\n\x01 \xc3\xa9");
  EXPECT_EQ(xml_escape(""), "");
}

TEST(DebugQuote, Escapes) {
  EXPECT_EQ(debug_quote("plain"), "\"plain\"");
  EXPECT_EQ(debug_quote("a\"b\\"), "\"a\\\"b\\\\\"");
  EXPECT_EQ(debug_quote("\n\r\t"s + '\0'), "\"\\n\\r\\t\\0\"");
  EXPECT_EQ(debug_quote("\x01\x1b\x7f"), "\"\\u{1}\\u{1b}\\u{7f}\"");
  EXPECT_EQ(debug_quote("'\xc3\xa9"), "\"'\xc3\xa9\"");
}

TEST(Utf8, DecodeCountAndTrim) {
  const std::string text = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";  // a é € 😀
  size_t pos = 0;
  EXPECT_EQ(utf8_next(text, pos), U'a');
  EXPECT_EQ(utf8_next(text, pos), U'\u00e9');
  EXPECT_EQ(utf8_next(text, pos), U'\u20ac');
  EXPECT_EQ(utf8_next(text, pos), U'\U0001F600');
  EXPECT_EQ(pos, text.size());
  EXPECT_EQ(utf8_length(text), 4u);

  // Invalid bytes decode one at a time as U+FFFD: a lone continuation byte, a truncated
  // sequence, an overlong form, an encoded surrogate, a code past U+10FFFF.
  for (const std::string& bad : {"\x80"s, "\xe2\x82"s, "\xc0\xaf"s, "\xed\xa0\x80"s, "\xf4\x90\x80\x80"s, "\xff"s}) {
    size_t p = 0;
    EXPECT_EQ(utf8_next(bad, p), U'\uFFFD');
    EXPECT_EQ(p, 1u);
    EXPECT_EQ(utf8_length(bad), bad.size());
  }

  EXPECT_EQ(trim_unicode_whitespace(" \t\xc2\xa0x y\xe3\x80\x80\n"), "x y");
  EXPECT_EQ(trim_unicode_whitespace("\xe2\x80\x8b" "x"), "\xe2\x80\x8b" "x");  // ZERO WIDTH SPACE is not white space
  EXPECT_EQ(trim_unicode_whitespace(" \x85 "), "\x85");                    // a stray byte stays
  EXPECT_EQ(trim_unicode_whitespace("\xc2\x85\xe1\x9a\x80"), "");          // NEL, OGHAM SPACE MARK
  EXPECT_EQ(trim_unicode_whitespace(""), "");
  for (char32_t c : {U'\t', U'\r', U' ', U'\u0085', U'\u00a0', U'\u1680', U'\u2000', U'\u200a', U'\u2028',
                     U'\u2029', U'\u202f', U'\u205f', U'\u3000'}) {
    EXPECT_TRUE(is_unicode_whitespace(c)) << uint32_t(c);
  }
  for (char32_t c : {U'\x08', U'\x0e', U'\x1f', U'a', U'\u200b', U'\u180e', U'\ufeff'}) {
    EXPECT_FALSE(is_unicode_whitespace(c)) << uint32_t(c);
  }
}

// ---- The number formatter: what the Python tables cannot reach (the 1904 date system, the cache,
// the reading of commas and of m as month or minute, places near the cap) ----
namespace number_format_cases {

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

}  // namespace number_format_cases

}  // namespace
}  // namespace vorpane
