// VBA value conversions: number, text, formula text and truth of every value kind.
#include "types/value_folds.h"
#include "types/vba_array.h"
#include "vm/engine/vba_conversions.h"
#include "vm/engine/vba_number_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vorpane {
namespace {

// Builds the plain array kind, which is distinct from Value::vba_array with its bounds. Several
// tests below check both, because each conversion has to handle the two.
Value arr(std::vector<Value> items) { return Value::array(std::move(items)); }

// The sign may stand on either side of the currency mark, so "-$5" and "$-5" both give -5. A
// number too large for a double, such as 1e400, reads as infinity and does not fail, although the
// word "Infinity" is refused.
TEST(VbaConversions, ToNumberAcceptsTheStandardFloatSyntaxOnly) {
  struct Case {
    std::string_view text;
    double expected;
  };
  for (const Case& c : {Case{"1e3", 1000}, Case{"+.5", 0.5}, Case{"5.", 5}, Case{"-2.5E-1", -0.25},
                        Case{"1e400", INFINITY}, Case{"$12.50", 12.5}, Case{"-$5", -5}, Case{"$-5", -5},
                        Case{"$1,234", 1234}}) {
    auto r = vba_value_to_number(Value::str(c.text));
    ASSERT_TRUE(r) << c.text;
    EXPECT_EQ(*r, c.expected) << c.text;
  }
  // VBA reads no infinity or NaN from a text, nor a currency sign alone, twice or after a space.
  for (std::string_view text : {"Infinity", "-inf", "nan", "$", "$$5", "-$-5", "$ 5"}) {
    EXPECT_FALSE(vba_value_to_number(Value::str(text))) << text;
  }
  // White space around the number is allowed; a radix literal reads as a 16- or 32-bit number.
  for (const Case& c : {Case{" 12", 12}, Case{"\t-3 ", -3}, Case{"&H10", 16}, Case{"&hFFFF", -1},
                        Case{"&H10000", 65536}, Case{"&HFFFFFFFF", -1}, Case{"&O17", 15}, Case{"1,000", 1000},
                        Case{"-1,234.5", -1234.5}}) {
    // The size of a radix literal decides its sign. &hFFFF fits 16 bits and reads as -1, &H10000
    // needs 32 bits and reads as 65536, and &HFFFFFFFF fills those 32 bits and is -1 again.
    auto r = vba_value_to_number(Value::str(c.text));
    ASSERT_TRUE(r) << c.text;
    EXPECT_EQ(*r, c.expected) << c.text;
  }
  // A comma must follow a digit and may not come after the decimal point. &H100000000 needs 33
  // bits. Blank text fails too, unlike the Empty value, which converts to 0.
  for (std::string_view bad : {"1 2", "1,,000", ",5", "1.5,2", "0x10", "12abc", "", "  ", ".", "&H", "&HG", "&H100000000", "& H1"}) {
    auto r = vba_value_to_number(Value::str(bad));
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), "Type mismatch");
  }
}

TEST(VbaConversions, ToNumberByKind) {
  EXPECT_EQ(*vba_value_to_number(Value::integer(-7)), -7.0);
  EXPECT_EQ(*vba_value_to_number(Value::boolean(true)), -1.0);
  EXPECT_EQ(*vba_value_to_number(Value::boolean(false)), 0.0);
  EXPECT_EQ(*vba_value_to_number(Value::date(45000)), 45000.0);
  EXPECT_EQ(*vba_value_to_number(Value::empty()), 0.0);
  struct Failing {
    Value v;
    std::string_view message;
  };
  // An error value fails with its own text, and Null has a message of its own. An array is never
  // unwrapped, not even one holding a single number.
  for (const Failing& f : {Failing{Value::error(ErrorCode::NA), "#N/A"},
                           Failing{Value::error(ErrorCode::DivZero), "#DIV/0!"},
                           Failing{Value::null(), "Invalid use of Null"},
                           Failing{arr({Value::integer(1)}), "Type mismatch"},
                           Failing{Value::vba_array(vba_array_from_vec({})), "Type mismatch"},
                           Failing{Value::record({}), "Type mismatch"}}) {
    auto r = vba_value_to_number(f.v);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), f.message);
  }
}

TEST(VbaConversions, ToText) {
  struct Case {
    Value v;
    std::string_view text;
  };
  // Nested arrays flatten into one list, where Null leaves a blank entry: "1, 2, , 3". Serial 60
  // is the 29 February 1900 of the spreadsheet calendar, a day that never existed, so 1 March is
  // serial 61.
  const Case cases[] = {
      {Value::integer(-42), "-42"},
      // At most fifteen significant digits, scientific from 1E+15 and below 1E-4.
      {Value::number(0.1 + 0.2), "0.3"},
      {Value::number(1.0 / 3), "0.333333333333333"},
      {Value::number(1e21), "1E+21"},
      {Value::number(123456789012345.0), "123456789012345"},
      {Value::number(0.0001), "0.0001"},
      {Value::number(0.0000001), "1E-07"},
      {Value::number(-0.0), "0"},
      {Value::number(3.0), "3"},
      {Value::number(NAN), "NaN"},
      {Value::number(-INFINITY), "-inf"},
      {Value::boolean(true), "True"},
      {Value::date(60), "1900-02-29"},
      {Value::date(61), "1900-03-01"},
      {Value::error(ErrorCode::Ref), "#REF!"},
      {Value::empty(), ""},
      {Value::null(), ""},
      {arr({Value::integer(1), Value::str("a"), Value::boolean(true)}), "1, a, True"},
      {arr({}), ""},
      {arr({Value::integer(1), arr({Value::integer(2), Value::null()}), Value::integer(3)}), "1, 2, , 3"},
      {Value::vba_array(vba_array_from_vec({Value::str("x"), Value::boolean(false)})), "x, False"},
      {Value::record({{"a", Value::integer(1)}}), "[Record]"},
  };
  for (const Case& c : cases) EXPECT_EQ(vba_value_to_text(c.v), c.text) << value_debug_text(c.v);
}

// A conversion that called itself once per level could exhaust the stack at 200,000 levels.
// Destroying the value at the end of the test has to cope with the same depth.
TEST(VbaConversions, ToTextOfAVeryDeepArrayDoesNotRecurse) {
  Value v = Value::integer(7);
  for (int i = 0; i < 200000; ++i) v = arr({std::move(v)});
  EXPECT_EQ(vba_value_to_text(v), "7");
}

// Only Booleans change their spelling: TRUE here against True in vba_value_to_text, while the text
// "x" keeps its case. Empty gives an empty text, but Null and the other kinds listed below give no
// text at all, which a caller must tell apart.
TEST(VbaConversions, FormulaTextUpper) {
  EXPECT_EQ(formula_value_text_upper(Value::boolean(true)), "TRUE");
  EXPECT_EQ(formula_value_text_upper(Value::integer(5)), "5");
  EXPECT_EQ(formula_value_text_upper(Value::number(2.5)), "2.5");
  EXPECT_EQ(formula_value_text_upper(Value::str("x")), "x");
  EXPECT_EQ(formula_value_text_upper(Value::empty()), "");
  for (const Value& v : {Value::number(NAN), Value::number(INFINITY), Value::date(1), Value::error(ErrorCode::NA),
                         Value::null(), arr({}), Value::record({})}) {
    EXPECT_EQ(formula_value_text_upper(v), std::nullopt) << value_debug_text(v);
  }
}

// A text counts by its length and an array by its element count, never by content, so "False" and
// an array holding one Empty are both true. Date 0 is true although the number 0 is not. The If
// statement treats texts differently: vba_control_test.cpp expects If "0" to take its Else branch.
TEST(VbaConversions, Truthiness) {
  for (const Value& v : {Value::integer(-1), Value::number(NAN), Value::number(0.5), Value::str("False"),
                         Value::str("0"), Value::boolean(true), Value::date(0), Value::record({}),
                         arr({Value::empty()})}) {
    EXPECT_TRUE(vba_value_is_truthy(v)) << value_debug_text(v);
  }
  for (const Value& v : {Value::integer(0), Value::number(-0.0), Value::str(""), Value::boolean(false),
                         Value::error(ErrorCode::NA), Value::empty(), Value::null(), arr({}),
                         Value::vba_array(vba_array_from_vec({}))}) {
    EXPECT_FALSE(vba_value_is_truthy(v)) << value_debug_text(v);
  }
}

// Errors pass through both folds unchanged. Not must therefore look for them before testing truth,
// since an error counts as false and would otherwise turn into True. Negation reads "2" as a
// number and gives the integer -2; text that is no number becomes the #VALUE! error.
TEST(VbaConversions, Folds) {
  auto negated = negate_values(std::vector<Value>{Value::number(1.5), Value::str("2"), Value::error(ErrorCode::NA),
                                                  Value::str("x")});
  ASSERT_EQ(negated.size(), 4u);
  EXPECT_TRUE(value_eq(negated[0], Value::number(-1.5)));
  EXPECT_TRUE(value_eq(negated[1], Value::integer(-2)));
  EXPECT_TRUE(value_eq(negated[2], Value::error(ErrorCode::NA)));
  EXPECT_TRUE(value_eq(negated[3], Value::error(ErrorCode::Value)));

  auto notted = not_values(std::vector<Value>{Value::integer(0), Value::str("a"), Value::error(ErrorCode::Ref)});
  EXPECT_TRUE(value_eq(notted[0], Value::boolean(true)));
  EXPECT_TRUE(value_eq(notted[1], Value::boolean(false)));
  EXPECT_TRUE(value_eq(notted[2], Value::error(ErrorCode::Ref)));

  std::vector<Value> parts{Value::str("a"), Value::empty(), Value::integer(3), Value::null()};
  // The flag drops blanks, and Null counts as one just like Empty. Without it both stay as empty
  // texts, so the later parts keep their positions.
  EXPECT_EQ(vba_textjoin_collect_texts(parts, true), (std::vector<std::string>{"a", "3"}));
  EXPECT_EQ(vba_textjoin_collect_texts(parts, false), (std::vector<std::string>{"a", "", "3", ""}));
}

// Values outside the 64-bit range saturate at its ends, and NaN becomes 0. The largest integer has
// no exact double: 9223372036854775808.0 is one above it and must clamp, as converting it directly
// would be undefined.
TEST(VbaNumberRules, RoundingTruncationAndResults) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  struct Round {
    double x;
    int64_t half_even;
    int64_t truncated;
  };
  for (const Round& r : {Round{2.5, 2, 2}, Round{3.5, 4, 3}, Round{-2.5, -2, -2}, Round{-3.5, -4, -3},
                         Round{2.7, 3, 2}, Round{-2.7, -3, -2}, Round{NAN, 0, 0}, Round{1e300, kMax, kMax},
                         Round{-1e300, kMin, kMin}, Round{9223372036854775808.0, kMax, kMax}}) {
    EXPECT_EQ(vba_round_to_int(r.x), r.half_even) << r.x;
    EXPECT_EQ(vba_trunc_to_int(r.x), r.truncated) << r.x;
  }
  // Whole numbers become integers. At the edge 2^63 still clamps to the largest integer, but 2^64
  // and infinity stay floats.
  EXPECT_TRUE(value_eq(vba_number_result(2.0), Value::integer(2)));
  EXPECT_TRUE(value_eq(vba_number_result(2.5), Value::number(2.5)));
  EXPECT_TRUE(value_eq(vba_number_result(9223372036854775808.0), Value::integer(kMax)));
  EXPECT_TRUE(value_eq(vba_number_result(-9223372036854775808.0), Value::integer(kMin)));
  EXPECT_TRUE(vba_number_result(18446744073709551616.0).is_float());
  EXPECT_TRUE(vba_number_result(INFINITY).is_float());
}

}  // namespace
}  // namespace vorpane
