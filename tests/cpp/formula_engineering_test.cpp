/*
 * Tests four independent helpers of the engineering functions: complex number text, digits in
 * other number bases, Bessel series and the unit conversion table. Each is called directly,
 * without parsing a formula. Failures show up differently from helper to helper: an empty optional
 * for digits that cannot be read or a unit that is not found, and an error text such as #NUM! for
 * a series that overflows.
 */
#include "formula/functions/complex_text.h"
#include "formula/functions/engineering_bessel.h"
#include "formula/functions/engineering_convert.h"
#include "formula/functions/engineering_radix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

namespace vorpane {
namespace {

TEST(ComplexText, WritesPartsInFifteenDigits) {
  EXPECT_EQ(format_complex({3, 4}, 'i'), "3+4i");
  EXPECT_EQ(format_complex({3, -4}, 'i'), "3-4i");
  // A coefficient of exactly 1 or -1 is left out, leaving the sign and the suffix letter.
  EXPECT_EQ(format_complex({0, 1}, 'i'), "i");
  EXPECT_EQ(format_complex({0, -1}, 'j'), "-j");
  // A zero real part is dropped when there is an imaginary part, even if it is negative zero; with
  // no imaginary part it prints as a plain 0.
  EXPECT_EQ(format_complex({-0.0, -2.5}, 'i'), "-2.5i");
  EXPECT_EQ(format_complex({7, 0}, 'i'), "7");
  EXPECT_EQ(format_complex({-0.0, 0}, 'i'), "0");
  EXPECT_EQ(format_complex({3, NAN}, 'i'), "3+NaNi");
  EXPECT_EQ(format_complex({1, 1e-7}, 'i'), "1+1E-07i");
  EXPECT_EQ(format_complex_component(0.1 + 0.2), "0.3");  // fifteen significant digits
  EXPECT_EQ(format_complex_component(1e20), "1E+20");
  EXPECT_EQ(format_complex_component(-INFINITY), "-inf");
}

TEST(RadixDigits, TwoComplementAndPlaces) {
  // Ten digits with the top bit set read as negative: 16^10 - 1 less 16^10 is -1. In binary, 2^9 -
  // 2^10 = -512.
  EXPECT_EQ(parse_radix_digits(Value::str("FFFFFFFFFF"), 16), -1);
  EXPECT_EQ(parse_radix_digits(Value::str("1000000000"), 2), -512);
  // A leading minus is accepted and negates the digits, while a leading plus is refused.
  EXPECT_EQ(parse_radix_digits(Value::str("-1000"), 8), -512);
  EXPECT_EQ(parse_radix_digits(Value::str("+1"), 2), std::nullopt);
  EXPECT_EQ(parse_radix_digits(Value::str("2"), 2), std::nullopt);
  EXPECT_EQ(parse_radix_digits(Value::str("-1000000001"), 2), std::nullopt);  // below -512
  EXPECT_EQ(format_radix_digits(-1, 8, std::nullopt), "7777777777");
  EXPECT_EQ(format_radix_digits(255, 16, 4), "00FF");
  EXPECT_EQ(format_radix_digits(-1, 16, 2), "FFFFFFFFFF");  // places are ignored for a negative number
  EXPECT_EQ(format_radix_digits(0, 2, std::nullopt), "0");
}

TEST(BesselSeries, OverflowAndOrders) {
  EXPECT_EQ(bessel_ij_series(1000, 0, true).error(), "#NUM!");  // the sum overflows
  // The flag picks the function: false gives J, whose terms alternate in sign, and true gives I,
  // whose terms all add up.
  EXPECT_NEAR(*bessel_ij_series(1, 0, false), 0.7651976865579666, 1e-15);
  EXPECT_NEAR(*bessel_ij_series(1, 1, true), 0.5651591039924851, 1e-15);
  EXPECT_NEAR(*bessel_k_series(1, 1), 0.6019072301972346, 1e-12);
  EXPECT_NEAR(*bessel_y_series(1, 1), -0.7812128213002887, 1e-12);
  // The leading term is 1.5^100 / 100!, near 4e-141: tiny, but still a result and not an error.
  EXPECT_TRUE(bessel_ij_series(3, 100, false).has_value());
}

TEST(ConvertTable, NamesAreUniqueAndPrefixesFollowTheUnit) {
  std::set<std::string_view> names;
  std::set<std::string_view> categories;
  size_t count = 0;
  for (const ConvertUnitRow& row : convert_unit_rows()) {
    categories.insert(row.unit.category);
    for (std::string_view name : row.names) {
      names.insert(name);
      ++count;
    }
  }
  // The set drops repeats while the counter does not, so the two differ as soon as a name appears
  // in two rows or twice in one.
  EXPECT_EQ(names.size(), count);  // no name twice
  EXPECT_EQ(categories.size(), 13u);
  // Names are exact: case matters and nothing is trimmed.
  EXPECT_FALSE(convert_unit_lookup(" m").has_value());
  EXPECT_FALSE(convert_unit_lookup("M").has_value());
  EXPECT_FALSE(convert_unit_lookup("KM").has_value());
  // A name of its own wins over a prefixed reading; a prefix needs a unit that takes it.
  EXPECT_EQ(convert_unit_lookup("mi")->factor, 1609.344);
  // Sixty seconds to the minute, not a thousandth of an inch.
  EXPECT_EQ(convert_unit_lookup("min")->factor, 60);
  EXPECT_EQ(convert_unit_lookup("mm")->factor, 1e-3);
  EXPECT_EQ(convert_unit_lookup("Mm")->factor, 1e6);
  EXPECT_EQ(convert_unit_lookup("dam")->factor, 10);
  EXPECT_FALSE(convert_unit_lookup("kft").has_value());
  EXPECT_FALSE(convert_unit_lookup("kimi").has_value());
  // Binary prefixes only for bits and bytes; an area's prefix counts squared.
  EXPECT_EQ(convert_unit_lookup("kibyte")->factor, 8192);
  EXPECT_FALSE(convert_unit_lookup("kim").has_value());
  // The prefix is squared with the unit, 1000^2 = 1e6; for a volume it is cubed, 0.01^3 = 1e-6.
  EXPECT_DOUBLE_EQ(convert_unit_lookup("km2")->factor, 1e6);
  EXPECT_DOUBLE_EQ(convert_unit_lookup("cm^3")->factor, 1e-6);
  EXPECT_EQ(convert_unit_lookup("kel")->offset, -273.15);
  // The offset is stated in the prefixed unit, so -273.15 is divided by 0.001.
  EXPECT_DOUBLE_EQ(convert_unit_lookup("mK")->offset, -273150);
}

}  // namespace
}  // namespace vorpane
