/*
 * Pins down the conversions between values and text or numbers, and the loose rules formulas use
 * for truth and equality. Two families of number text are held apart: the shortest text that reads
 * back to the same double, and the worksheet's fifteen-digit text. Parsing is split likewise into
 * a strict decimal reader and a formula reader that also takes commas, percents, dates and times.
 * Most tests walk a table of cases, and the edge rows (signed zero, NaN, rounding carries, empty
 * lists) carry the rules a change is likeliest to break. The cases share only the two constants
 * below.
 */
#include "types/coercion.h"
#include "types/vba_array.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <random>

namespace vorpane {
namespace {

const double kInf = std::numeric_limits<double>::infinity();
// NaN is unequal to itself, so results that should be NaN are checked by their text or with
// std::isnan, not with EXPECT_EQ on the double.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Negative zero keeps its sign here, while NaN loses its own. The literal 9007199254740993 is 2^53
// + 1, which no double holds: it ties to the even neighbour before the call, hence the expected
// text ending in 992.
TEST(FloatText, ShortestRoundTripInPositionalNotation) {
  struct Case {
    double v;
    const char* text;
  } cases[] = {
      {3.0, "3"},
      {2.5, "2.5"},
      {0.1, "0.1"},
      {-0.0, "-0"},
      {0.0, "0"},
      {1e20, "100000000000000000000"},
      {1e21, "1000000000000000000000"},
      {1e23, "100000000000000000000000"},  // shortest digits, not the double's exact expansion
      {1e-7, "0.0000001"},
      {-1.5e-7, "-0.00000015"},
      {123.456, "123.456"},
      {0.30000000000000004, "0.30000000000000004"},
      {9007199254740993.0, "9007199254740992"},
      {9007199254740991.0, "9007199254740991"},
      {-9007199254740991.0, "-9007199254740991"},
      {-1e15, "-1000000000000000"},
      {18014398509481988.0, "18014398509481988"},
      {kNaN, "NaN"},
      {-kNaN, "NaN"},
      {kInf, "inf"},
      {-kInf, "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(float_text(c.v), c.text);
  // Extremes: no exponent, and the text reads back to the same double.
  for (double v : {5e-324, std::numeric_limits<double>::max(), -2.2250738585072014e-308}) {
    const std::string text = float_text(v);
    EXPECT_EQ(text.find('e'), std::string::npos);
    // The round trip joins the two functions: a parse that fails holds no value and so cannot
    // equal v either.
    EXPECT_EQ(parse_float_strict(text), v) << text;
  }
  // The largest double is about 1.8e308, so its whole part has 309 digits, with no sign and no
  // point.
  EXPECT_EQ(float_text(std::numeric_limits<double>::max()).size(), 309u);
  // The one significant digit stands at the 324th decimal place, behind 323 zeros.
  EXPECT_EQ(float_text(5e-324), "0." + std::string(323, '0') + "5");
}

TEST(FloatText, AgreesWithTheStandardFixedFormBelowTwoToThe53) {
  // Below 2^53 the standard library's shortest fixed form has no room for doubt, and whole numbers
  // take the short road: both must give the same text.
  std::mt19937_64 rng(53);
  for (int k = 0; k < 20'000; ++k) {
    const int shift = static_cast<int>(rng() % 60);
    // Shifting right by 11 to 63 bits keeps the whole number within 2^52 in magnitude, so the cast
    // to double is exact. The varying shift spreads the samples over short and long numbers of
    // both signs.
    double v = static_cast<double>(static_cast<int64_t>(rng()) >> (11 + shift % 53));
    // Dividing by a power of two up to 2^39 is exact at these sizes: it gives the odd rounds a
    // binary fraction without adding a rounding of its own.
    if (k % 2 == 1) v /= static_cast<double>(uint64_t{1} << (rng() % 40));
    // Every fifth round drops the value made above for a full 53-bit significand scaled down by as
    // much as 2^79, which brings in long fractions and numbers far below one.
    if (k % 5 == 4) v = std::ldexp(static_cast<double>(rng() >> 11), -static_cast<int>(rng() % 80));
    char fixed[400];
    // std::to_chars writes no terminating zero, so the text is taken from the start of the buffer
    // to res.ptr.
    const auto res = std::to_chars(fixed, fixed + sizeof fixed, v, std::chars_format::fixed);
    ASSERT_EQ(float_text(v), std::string(fixed, res.ptr)) << k;
    char direct[kFloatTextMaxSize];
    ASSERT_EQ(std::string(direct, write_float_text(direct, v)), float_text(v));
  }
}

// A whole number gains ".0" so that it still reads as a float. The rows fix both switches to an
// exponent: 9999999999999998, the last double below 1e16, stays positional while 1e16 does not,
// and 0.0001 stays positional while 1.5e-5 does not.
TEST(FloatText, DebugFormKeepsAFractionOrAnExponent) {
  struct Case {
    double v;
    const char* text;
  } cases[] = {
      {1.0, "1.0"},  {0.5, "0.5"},     {-0.0, "-0.0"},    {1e19, "1e19"},       {1e16, "1e16"},
      {9999999999999998.0, "9999999999999998.0"},          {1e-4, "0.0001"},     {1.5e-5, "1.5e-5"},
      {-2.5e300, "-2.5e300"}, {kNaN, "NaN"}, {-kInf, "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(float_debug_text(c.v), c.text);
}

// Out of range is not a failure: too large gives an infinity, too small gives zero. The range is
// judged on digits and exponent together, since e300 and e-300 would each fit alone, and an
// exponent too long for any integer type still gives 0 after a zero significand.
TEST(ParseFloatStrict, StandardDecimalSyntax) {
  struct Case {
    const char* text;
    double value;
  } ok[] = {
      {"1e3", 1000},    {"+5", 5},         {"-5", -5},       {".5", 0.5},       {"5.", 5},
      {"-.5e-1", -0.05}, {"1E+2", 100},    {"007", 7},       {"0", 0},          {"Infinity", kInf},
      {"-INF", -kInf},  {"+inf", kInf},    {"1e400", kInf},  {"-1e400", -kInf}, {"1e-400", 0},
      {"0e999999999999999999999", 0},      {"123456789012345678901234567890", 1.2345678901234568e29},
      {"0.000000000000000000000000000000000000001e-300", 0},
      {"1000000000000000000000000000000000000000e300", kInf},
      {"1e-310", 1e-310},
  };
  for (const auto& c : ok) {
    auto r = parse_float_strict(c.text);
    ASSERT_TRUE(r.has_value()) << c.text;
    EXPECT_EQ(*r, c.value) << c.text;
  }
  // Zero and negative zero compare equal, so only the sign bit shows that an underflow keeps its
  // sign.
  EXPECT_TRUE(std::signbit(*parse_float_strict("-1e-400")));
  EXPECT_TRUE(std::isnan(*parse_float_strict("nan")));
  EXPECT_TRUE(std::isnan(*parse_float_strict("-NaN")));
  // Strict means the whole text must be the number: no surrounding space, no separators, no
  // half-written exponent, and none of the hexadecimal or nan(1) forms that C's strtod takes.
  for (const char* bad : {"", " 5", "5 ", "+", "-", ".", "e5", "1e", "1e+", "1.2.3", "1,000", "0x10", "nan(1)",
                          "infinit", "infinityy", "++1", "1_0", "١", "5\n", "1e5.0", "--1", "+-1"}) {
    EXPECT_FALSE(parse_float_strict(bad).has_value()) << bad;
  }
}

TEST(FormulaValueToNumber, EveryVariant) {
  EXPECT_EQ(formula_value_to_number(Value::integer(-3)), -3.0);
  // An integer beyond 2^53 may lose its last digit: 2^53 + 1 rounds to the even 2^53.
  EXPECT_EQ(formula_value_to_number(Value::integer(9007199254740993)), 9007199254740992.0);
  EXPECT_EQ(formula_value_to_number(Value::number(2.5)), 2.5);
  EXPECT_TRUE(std::isnan(*formula_value_to_number(Value::number(kNaN))));
  EXPECT_EQ(formula_value_to_number(Value::str("1e3")), 1000.0);
  // The strict parser refuses this text and "1,000"; the formula reading takes both.
  EXPECT_EQ(formula_value_to_number(Value::str(" 5")), 5.0);
  EXPECT_EQ(formula_value_to_number(Value::str("1,000")), 1000.0);
  EXPECT_EQ(formula_value_to_number(Value::str("($1,000)")), -1000.0);
  EXPECT_EQ(formula_value_to_number(Value::str("25%")), 0.25);
  EXPECT_EQ(formula_value_to_number(Value::str("2024-01-15")), 45306.0);
  // A time alone is a fraction of a day: 6 / 24 = 0.25.
  EXPECT_EQ(formula_value_to_number(Value::str("6:00")), 0.25);
  EXPECT_EQ(formula_value_to_number(Value::boolean(true)), 1.0);
  EXPECT_EQ(formula_value_to_number(Value::boolean(false)), 0.0);
  EXPECT_EQ(formula_value_to_number(Value::date(45658)), 45658.0);
  EXPECT_EQ(formula_value_to_number(Value::empty()), 0.0);
  EXPECT_EQ(formula_value_to_number(Value::null()), 0.0);
  // An error value fails with its own code as the message, so the original error stays visible;
  // text that cannot be read is quoted back. "Infinity" fails here although the strict parser
  // accepts it.
  struct Case {
    Value v;
    const char* message;
  } failures[] = {
      {Value::str("Infinity"), "Cannot convert 'Infinity' to a number"},
      {Value::str(""), "Cannot convert '' to a number"},
      {Value::str("1 000"), "Cannot convert '1 000' to a number"},
      {Value::str("2024-02-30"), "Cannot convert '2024-02-30' to a number"},
      {Value::error(ErrorCode::NA), "#N/A"},
      {Value::error(ErrorCode::DivZero), "#DIV/0!"},
      {Value::array({Value::integer(1)}), "Cannot convert array to number"},
      {Value::vba_array(vba_array_from_vec({})), "Cannot convert array to number"},
      {Value::record({}), "Cannot convert record to number"},
  };
  for (const auto& c : failures) {
    auto r = formula_value_to_number(c.v);
    ASSERT_FALSE(r.has_value()) << c.message;
    EXPECT_EQ(r.error(), c.message);
  }
}

// The form is chosen after rounding to fifteen digits: 999999999999999.9 carries to 1E+15, and
// 0.0000999999999999999999 becomes 0.0001. Negative zero loses its sign, unlike in float_text, and
// an exponent has at least two digits.
TEST(FormulaNumberText, FifteenSignificantDigitsPositionalFromOneHundredThousandthBelowTenToTheFifteen) {
  struct Case {
    double v;
    const char* text;
  } cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {3.0, "3"},
      {-2.5, "-2.5"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {123456.7, "123456.7"},
      {999999999999999.0, "999999999999999"},
      {999999999999999.9, "1E+15"},  // rounds up to sixteen digits
      {1e15, "1E+15"},
      {1125899906842624.0, "1.12589990684262E+15"},
      {-1.5e300, "-1.5E+300"},
      {1e100, "1E+100"},
      {0.0001, "0.0001"},
      {0.000123456789012345678, "0.000123456789012346"},
      // A worksheet writes one decade further down positionally than printf: 0.00001, not 1E-05.
      {0.00001, "0.00001"},
      {-0.0000123456789012345678, "-0.0000123456789012346"},
      {0.0000999999999999999999, "0.0001"},
      {0.000001, "1E-06"},
      {-1.5e-10, "-1.5E-10"},
      {0.1 + 0.2 - 0.3, "5.55111512312578E-17"},
      {5e-324, "4.94065645841247E-324"},
      {-1.7976931348623157e308, "-1.79769313486232E+308"},
      {kNaN, "NaN"},
      {-kInf, "-inf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formula_number_text(c.v), c.text) << c.text;
    char direct[kFormulaNumberTextMaxSize];
    EXPECT_EQ(std::string(direct, write_formula_number_text(direct, c.v)), c.text);
  }
  char direct[kFormulaNumberTextMaxSize];
  // The magnitude of INT64_MIN does not fit in int64_t, so negating it first would overflow. Its
  // digits 9.223372036854775808 round up at the fifteenth to 9.22337203685478.
  EXPECT_EQ(std::string(direct, write_formula_integer_text(direct, INT64_MIN)), "-9.22337203685478E+18");
}

// Integers follow the fifteen-digit rule too: one digit more and the exponent form appears. Lists
// join their elements with ", ", and an empty element still gets its separator, so the array of
// two unset elements (bounds 0 to 1 by 0 to 0) reads ", ".
TEST(FormulaValueToText, EveryVariant) {
  Record rec;
  rec.emplace("a", Value::integer(1));
  struct Case {
    Value v;
    const char* text;
  } cases[] = {
      {Value::integer(-12), "-12"},
      {Value::integer(999'999'999'999'999), "999999999999999"},
      {Value::integer(1'234'567'890'123'456), "1.23456789012346E+15"},
      {Value::number(2.0), "2"},
      {Value::number(0.1 + 0.2), "0.3"},
      {Value::number(1e21), "1E+21"},
      {Value::number(-0.0), "0"},
      {Value::str("x y"), "x y"},
      {Value::boolean(true), "TRUE"},
      {Value::boolean(false), "FALSE"},
      {Value::date(45658), "45658"},  // a date is its serial
      {Value::error(ErrorCode::Name), "#NAME?"},
      {Value::empty(), ""},
      {Value::null(), ""},
      {Value::array({Value::integer(1), Value::boolean(true), Value::str("x")}), "1, TRUE, x"},
      {Value::array({Value::array({Value::integer(1), Value::integer(2)}), Value::null()}), "1, 2, "},
      {Value::vba_array(*vba_array_new({{0, 1}, {0, 0}})), ", "},
      {Value::record(rec), "[Record]"},
  };
  for (const auto& c : cases) EXPECT_EQ(formula_value_to_text(c.v), c.text);
}

// Text counts as true unless it is empty, even "0" and "FALSE". A list is judged by having
// elements, not by what they hold: bounds 5 to 4 give none, 1 to 1 give one. A date is true even
// at serial 0, where the integer 0 is false.
TEST(FormulaValueIsTruthy, EveryVariant) {
  struct Case {
    Value v;
    bool truthy;
  } cases[] = {
      {Value::integer(0), false},   {Value::integer(-1), true},      {Value::number(0.0), false},
      {Value::number(-0.0), false}, {Value::number(kNaN), true},     {Value::str(""), false},
      {Value::str("FALSE"), true},  {Value::str("0"), true},         {Value::boolean(false), false},
      {Value::boolean(true), true}, {Value::date(0), true},          {Value::record({}), true},
      {Value::array({}), false},    {Value::array({Value::empty()}), true},
      {Value::vba_array(*vba_array_new({{5, 4}})), false},           {Value::vba_array(*vba_array_new({{1, 1}})), true},
      {Value::error(ErrorCode::NA), false},                          {Value::empty(), false},
      {Value::null(), false},
  };
  for (const auto& c : cases) EXPECT_EQ(formula_value_is_truthy(c.v), c.truthy) << value_debug_text(c.v);
}

// Integers, numbers and dates compare by numeric value, but booleans and text do not mix with
// them. Empty equals Empty, while Null, errors, arrays and records are unequal even to their like.
TEST(FormulaValuesEqual, LooseAndSymmetric) {
  struct Case {
    Value a;
    Value b;
    bool eq;
  } cases[] = {
      {Value::str("ABC"), Value::str("abc"), true},
      {Value::str("\xc3\x89"), Value::str("\xc3\xa9"), false},  // É and é: only ASCII letters fold
      {Value::str("a-long-text-beyond-inline"), Value::str("A-LONG-TEXT-BEYOND-INLINE"), true},
      {Value::str("ab"), Value::str("abc"), false},
      {Value::str("["), Value::str("{"), false},  // '[' + 32 is '{': only letters fold
      {Value::str("1"), Value::integer(1), false},
      {Value::integer(2), Value::number(2.0), true},
      {Value::integer(2), Value::number(2.5), false},
      {Value::integer(45658), Value::date(45658), true},
      {Value::number(45658.0), Value::date(45658), true},
      {Value::number(45658.5), Value::date(45658), false},
      {Value::number(1.5), Value::number(1.5), true},
      {Value::number(kNaN), Value::number(kNaN), false},
      {Value::date(7), Value::date(7), true},
      {Value::boolean(true), Value::boolean(true), true},
      {Value::boolean(true), Value::integer(1), false},
      {Value::empty(), Value::empty(), true},
      {Value::empty(), Value::integer(0), false},
      {Value::empty(), Value::str(""), false},
      {Value::error(ErrorCode::NA), Value::error(ErrorCode::NA), false},
      {Value::null(), Value::null(), false},
      {Value::array({}), Value::array({}), false},
      {Value::record({}), Value::record({}), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formula_values_equal(c.a, c.b), c.eq) << value_debug_text(c.a) << " vs " << value_debug_text(c.b);
    // Each row is run in both orders, so a pair of different types needs listing only once.
    EXPECT_EQ(formula_values_equal(c.b, c.a), c.eq) << value_debug_text(c.b) << " vs " << value_debug_text(c.a);
  }
}

// The two directions are not exact inverses: a list of one element comes back as that element, so
// an array holding just 1 would return as plain 1.
TEST(ValuesLists, IntoAndBack) {
  auto items = value_into_values(Value::array({Value::integer(1), Value::integer(2)}));
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].as_integer(), 2);
  auto stored = value_into_values(Value::vba_array(*vba_array_new({{1, 2}, {1, 2}})));
  EXPECT_EQ(stored.size(), 4u);
  // A value that is no list becomes a list of one; an error is kept as an element rather than
  // raised.
  auto single = value_into_values(Value::error(ErrorCode::NA));
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(single[0].as_error(), ErrorCode::NA);
  // A shared payload is copied out, never taken from the other holder.
  Value shared = Value::array({Value::integer(1)});
  // The second holder makes the payload shared, so moving from the first must leave these elements
  // in place.
  Value holder = shared;
  EXPECT_EQ(value_into_values(std::move(shared)).size(), 1u);
  EXPECT_EQ(holder.as_array().size(), 1u);

  EXPECT_TRUE(values_into_value({}).is_empty());
  Value inner = Value::array({Value::integer(1), Value::integer(2)});
  Value back = values_into_value({inner});
  // The check needs value_eq, because formula_values_equal reports even two empty arrays as
  // unequal.
  EXPECT_TRUE(value_eq(back, inner));  // the inner Array itself, not wrapped
  Value many = values_into_value({Value::integer(1), Value::str("x")});
  ASSERT_TRUE(many.is_array());
  EXPECT_EQ(value_display(many), "[1, x]");
}

}  // namespace
}  // namespace vorpane
