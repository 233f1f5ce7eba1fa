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

// The two simple tables must mirror each other except where a mapping is one-way on purpose.
TEST(UnicodeCase, SimpleMappingsAreEachOthersInverse) {
  auto one_way_lower = [](char32_t c) {
    // Capitals whose small letter upper-cases to another capital, and title-case digraphs.
    return c == 0x0130 || c == 0x03F4 || c == 0x1E9E || c == 0x2126 || c == 0x212A || c == 0x212B ||
           c == 0x01C5 || c == 0x01C8 || c == 0x01CB || c == 0x01F2;
  };
  auto one_way_upper = [](char32_t c) {
    return c == 0x00B5 || c == 0x0131 || c == 0x017F || c == 0x03C2 || c == 0x03D0 || c == 0x03D1 ||
           c == 0x03D5 || c == 0x03D6 || c == 0x03F0 || c == 0x03F1 || c == 0x03F5 || c == 0x0345 ||
           c == 0x1E9B || c == 0x1FBE || (c >= 0x1C80 && c <= 0x1C88) || c == 0x01C5 || c == 0x01C8 ||
           c == 0x01CB || c == 0x01F2;
  };
  int mapped = 0;
  for (char32_t c = 0; c < 0x20000; ++c) {
    const char32_t lo = unicode_simple_lower(c);
    if (lo != c && !one_way_lower(c)) {
      ++mapped;
      EXPECT_EQ(unicode_simple_upper(lo), c) << std::hex << static_cast<uint32_t>(c);
    }
    const char32_t up = unicode_simple_upper(c);
    if (up != c && !one_way_upper(c)) {
      EXPECT_EQ(unicode_simple_lower(up), c) << std::hex << static_cast<uint32_t>(c);
    }
  }
  EXPECT_GT(mapped, 1300);
}

}  // namespace
}  // namespace vorpane
