#include "types/text_quote.h"
#include "types/unicode.h"

#include <gtest/gtest.h>

#include <string>

namespace vorpane {
namespace {

using namespace std::string_literals;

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

}  // namespace
}  // namespace vorpane
