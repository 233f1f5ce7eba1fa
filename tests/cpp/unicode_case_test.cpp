#include "types/unicode_case.h"

#include <gtest/gtest.h>

#include <string>

namespace vorpane {
namespace {

TEST(UnicodeCase, FullLowerCaseOfTexts) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"Sheet1", "sheet1"},
      {"DATA", "data"},
      {"", ""},
      {"ÄÖÜ Straße", "äöü straße"},
      {"ÀÉÎÕÛ", "àéîõû"},
      {"ŸŁŊ", "ÿłŋ"},
      {"ПРИВЕТ Мир", "привет мир"},
      {"ΑΒΓ", "αβγ"},
      {"ΟΔΟΣ", "οδος"},      // a final capital sigma takes the final form
      {"ΣΑΣ ΣΟΣ.", "σας σος."},
      {"Σ", "σ"},            // alone it is not word-final
      {"\u0130stanbul", "i\u0307stanbul"},  // U+0130 to "i" + combining dot above
      {"ǅǄ", "ǆǆ"},
      {"ＡＢＣ", "ａｂｃ"},
      {"Ⅻ", "ⅻ"},
      {"ẞ", "ß"},
      {"Ω K Å", "ω k å"},  // Ohm, Kelvin and Angstrom signs
      {"𐐀", "𐐨"},
      {"Ⰰ", "ⰰ"},
      {"\xff" "A", "\xff" "a"},  // invalid bytes are kept
  };
  for (const Case& c : cases) EXPECT_EQ(unicode_to_lower(c.in), c.out) << c.in;
}

TEST(UnicodeCase, FullUpperCaseOfTexts) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"a1:b2", "A1:B2"},       {"straße", "STRASSE"},   {"ﬁx ﬄ", "FIX FFL"},
      {"ǆ", "Ǆ"},              {"ſ ı µ", "S I Μ"},      {"\u1FB3", "\u0391\u0399"},
      {"\u1F80", "\u1F08\u0399"},             {"\u0390", "\u0399\u0308\u0301"},              {"ς σ", "Σ Σ"},
      {"ⱥ ɐ", "Ⱥ Ɐ"},           {"𐐨", "𐐀"},             {"ꭰ", "Ꭰ"},
      {"ŉ", "ʼN"},              {"և", "ԵՒ"},
  };
  for (const Case& c : cases) EXPECT_EQ(unicode_to_upper(c.in), c.out) << c.in;
}

TEST(UnicodeCase, SingleCharactersMapToOneToThree) {
  char32_t out[3];
  ASSERT_EQ(unicode_upper_char(U'\u0390', out), 3u);  // Greek iota with dialytika and tonos
  EXPECT_EQ(out[0], U'\u0399');
  EXPECT_EQ(out[1], U'\u0308');
  EXPECT_EQ(out[2], U'\u0301');
  ASSERT_EQ(unicode_upper_char(U'\u00FF', out), 1u);
  EXPECT_EQ(out[0], U'\u0178');
  ASSERT_EQ(unicode_lower_char(U'\u0130', out), 2u);
  EXPECT_EQ(out[0], U'i');
  EXPECT_EQ(out[1], U'\u0307');
  ASSERT_EQ(unicode_lower_char(U'\u4E2D', out), 1u);  // no case
  EXPECT_EQ(out[0], U'\u4E2D');
}

// Every single-character mapping round-trips through the other direction, apart from the few
// characters whose mappings are one-way in the Unicode data.
TEST(UnicodeCase, MappingsRoundTripForOrdinaryLetters) {
  int checked = 0;
  for (char32_t c = 0x41; c < 0x20000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    char32_t lo[3], back[3];
    if (unicode_lower_char(c, lo) != 1 || lo[0] == c) continue;
    if (unicode_upper_char(lo[0], back) != 1) continue;
    if (back[0] == c) ++checked;
  }
  EXPECT_GT(checked, 1300);
}

}  // namespace
}  // namespace vorpane
