#include "types/unicode_case.h"

#include <gtest/gtest.h>

namespace vorpane {
namespace {

TEST(UnicodeUpper, FullMappingIncludingExpansions) {
  EXPECT_EQ(unicode_upper("a1:b2"), "A1:B2");
  EXPECT_EQ(unicode_upper("stra\xC3\x9F" "e"), "STRASSE");                 // ß -> SS
  EXPECT_EQ(unicode_upper("\xC3\xA9t\xC3\xA9"), "\xC3\x89T\xC3\x89");      // été -> ÉTÉ
  EXPECT_EQ(unicode_upper("\xEF\xAC\x81"), "FI");                           // ﬁ ligature
  EXPECT_EQ(unicode_upper("\xC5\x89"), "\xCA\xBCN");                        // ŉ -> ʼN
  EXPECT_EQ(unicode_upper("\xCE\xB1\xCF\x82"), "\xCE\x91\xCE\xA3");         // ας -> ΑΣ
  EXPECT_EQ(unicode_upper("\xC4\x81\xC4\x83"), "\xC4\x80\xC4\x82");         // alternating pairs
  EXPECT_EQ(unicode_upper("\xC4\x80"), "\xC4\x80");                         // already upper
  EXPECT_EQ(unicode_upper("\xF0\x90\x90\xA8"), "\xF0\x90\x90\x80");         // Deseret
  EXPECT_EQ(unicode_upper("\xE4\xB8\xAD 1"), "\xE4\xB8\xAD 1");             // no case
  EXPECT_EQ(unicode_upper(""), "");

  char32_t out[3];
  ASSERT_EQ(unicode_upper_char(U'\u0390', out), 3u);  // ΐ -> Ϊ́ in three characters
  EXPECT_EQ(out[0], U'\u0399');
  EXPECT_EQ(out[1], U'\u0308');
  EXPECT_EQ(out[2], U'\u0301');
  ASSERT_EQ(unicode_upper_char(U'\u00FF', out), 1u);
  EXPECT_EQ(out[0], U'\u0178');
}

}  // namespace
}  // namespace vorpane
