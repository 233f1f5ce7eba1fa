// VBA binary operators, equality, ordering and the cell-value sort order.
#include "vba_flow_test_util.h"
#include "vm/engine/vba_operators.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorpane {
namespace {

using B = BinaryOp;
using testing::I;
using testing::S;

Value F(double v) { return Value::number(v); }
Value Bo(bool v) { return Value::boolean(v); }
Value D(int64_t v) { return Value::date(v); }
Value E() { return Value::empty(); }
Value N() { return Value::null(); }

// Rows fill the fields by position, so a row that fails writes {} for `expected` before its
// message, and a row that sets a mode writes {} for `failure` first, as in {B::Eq, S("abc"),
// S("ABC"), Bo(true), {}, kCompareText}. A new field in the middle would shift the meaning of such
// rows.
struct OpCase {
  B op;
  Value left;
  Value right;
  Value expected;  // ignored when `failure` is set
  // Empty means the row must succeed, so an operation that failed with an empty message could not
  // be written as a row.
  std::string_view failure = {};
  uint8_t mode = kCompareNone;
};

// The ASSERT checks return from this function, so a row that fails or succeeds against expectation
// ends its table there. A wrong value or a wrong message is reported by EXPECT and the rows after
// it still run.
void run_cases(std::span<const OpCase> cases) {
  for (const OpCase& c : cases) {
    // The rows of a table share the same assertion lines, so the label is what tells which row
    // went wrong.
    const std::string label = std::string(binary_op_name(c.op)) + " " + value_debug_text(c.left) + " " +
                              value_debug_text(c.right) + " mode " + std::to_string(c.mode);
    auto r = vba_binary_op(c.op, c.left, c.right, c.mode);
    if (!c.failure.empty()) {
      ASSERT_FALSE(r) << label;
      EXPECT_EQ(r.error(), c.failure) << label;
      // A failed result holds no value; going on to the checks below would dereference it.
      continue;
    }
    ASSERT_TRUE(r) << label << ": " << r.error();
    // A pair of Nulls is accepted by kind, so a row that expects Null does not depend on what
    // value_eq says of two Nulls.
    EXPECT_TRUE(value_eq(*r, c.expected) || (c.expected.is_null() && r->is_null()))
        << label << " gave " << value_debug_text(*r);
  }
}

TEST(VbaOperators, Arithmetic) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  const OpCase cases[] = {
      {B::Div, I(10), I(4), F(2.5)},
      {B::Div, I(10), I(5), I(2)},
      {B::Pow, I(2), I(3), I(8)},
      {B::Pow, I(2), I(63), I(kMax)},
      {B::Pow, I(2), I(64), F(18446744073709551616.0)},
      {B::Add, S("3"), I(4), I(7)},
      {B::Add, S("a"), I(1), {}, "Type mismatch"},
      // Two texts join as with &, numeric-looking or not.
      {B::Add, S("1"), S("2"), S("12")},
      {B::Add, S("a"), S(""), S("a")},
      {B::Sub, S("1"), S("2"), I(-1)},
      {B::Sub, I(1), S("x1"), {}, "Type mismatch"},
      {B::Add, Value::error(ErrorCode::NA), S("abc"), {}, "Type mismatch"},
      {B::Mul, Value::array({}), I(1), {}, "Type mismatch"},
      {B::Add, Value::record({}), I(1), {}, "Type mismatch"},
      {B::Add, Bo(true), Bo(true), I(-2)},
      {B::Add, E(), I(1), I(1)},
      {B::Add, D(45000), I(1), D(45001)},
      {B::Sub, D(45000), D(44990), I(10)},
      {B::Mul, F(0.5), I(3), F(1.5)},
      {B::Sub, F(0.1), F(0.1), I(0)},
      {B::Div, I(1), I(0), {}, "Division by zero"},
      {B::Div, I(0), I(0), {}, "Overflow"},
      {B::Div, I(1), F(-0.0), {}, "Division by zero"},
      {B::Mod, I(5), I(0), {}, "Division by zero"},
      {B::IntDiv, I(5), I(0), {}, "Division by zero"},
      {B::IntDiv, I(7), I(2), I(3)},
      {B::IntDiv, I(-7), I(2), I(-3)},
      {B::Mod, I(-7), I(2), I(-1)},
      {B::Mod, I(7), I(-2), I(1)},
      {B::IntDiv, F(2.5), I(1), I(2)},
      {B::IntDiv, F(3.5), I(1), I(4)},
      {B::Mod, F(5.5), I(2), I(0)},
      {B::Mod, S("a"), I(2), {}, "Type mismatch"},
      {B::IntDiv, I(std::numeric_limits<int64_t>::min()), I(-1), {}, "Overflow"},
      {B::Mod, I(std::numeric_limits<int64_t>::min()), I(-1), {}, "Overflow"},
      {B::Mod, I(5), N(), N()},
  };
  run_cases(cases);
}

// The logic operators work on bits: 5 Or 2 is 101 with 010, which is 7, and 12 Xor 10 is 1100 with
// 1010, which is 6. True is -1 with all bits set, so True And 5 is 5, while two Booleans give a
// Boolean. Null gives way where the other operand settles the result, as in Null And False or Null
// Or True; Null Or 1 stays Null because 1 settles just one bit. Concat reads a lone Null as empty
// text and yields Null for two.
TEST(VbaOperators, ConcatAndLogic) {
  const OpCase cases[] = {
      {B::Concat, I(1), F(2.5), S("12.5")},
      {B::Concat, Bo(true), I(1), S("True1")},
      {B::Concat, E(), I(5), S("5")},
      {B::Concat, D(45000), S(""), S("2023-03-15")},
      {B::Concat, N(), S("a"), S("a")},
      {B::Concat, N(), N(), N()},
      {B::Concat, Value::error(ErrorCode::NA), Value::array({I(1), I(2)}), {}, "Type mismatch"},
      {B::And, Bo(true), I(5), I(5)},
      {B::Or, I(5), I(2), I(7)},
      {B::Xor, I(12), I(10), I(6)},
      {B::Xor, Bo(true), Bo(false), Bo(true)},
      {B::And, Bo(true), Bo(false), Bo(false)},
      {B::Or, Bo(false), Bo(false), Bo(false)},
      {B::And, F(2.5), I(3), I(2)},
      {B::Or, S("x"), I(1), {}, "Type mismatch"},
      {B::Add, N(), I(1), N()},
      {B::Eq, N(), N(), N()},
      {B::Lt, I(1), N(), N()},
      {B::Xor, N(), Bo(true), N()},
      {B::And, N(), Bo(false), Bo(false)},
      {B::And, Bo(false), N(), Bo(false)},
      {B::And, N(), Bo(true), N()},
      {B::Or, N(), Bo(true), Bo(true)},
      {B::Or, N(), Bo(false), N()},
      {B::Or, N(), I(1), N()},
  };
  run_cases(cases);
}

// The operand kinds pick the rule before the mode matters: "10" < "9" is True as text because '1'
// sorts before '9', but 10 < "9" is False because the text reads as a number. Text mode equates
// "straße" with "STRASSE", so folding may change a text's length and a comparison character by
// character would not do. NaN = NaN is False, yet ordering NaN is a failure.
TEST(VbaOperators, ComparisonsUnderEachCompareMode) {
  const OpCase cases[] = {
      // Without Option Compare texts compare as with Option Compare Binary, by code point.
      {B::Eq, S("abc"), S("ABC"), Bo(false), {}, kCompareNone},
      {B::Lt, S("B"), S("a"), Bo(true), {}, kCompareNone},
      {B::Lt, S("\u00e9"), S("\U0001F600"), Bo(true), {}, kCompareNone},
      {B::Eq, S("abc"), S("ABC"), Bo(true), {}, kCompareText},
      {B::Eq, S("abc"), S("ABC"), Bo(false), {}, kCompareBinary},
      {B::Eq, S("straße"), S("STRASSE"), Bo(true), {}, kCompareText},
      {B::Lt, S("a"), S("B"), Bo(true), {}, kCompareText},
      {B::Lt, S("a"), S("B"), Bo(false), {}, kCompareBinary},
      {B::Lt, S("10"), S("9"), Bo(true)},
      {B::Lt, S("ab"), S("abc"), Bo(true)},
      // A number against a text that reads as a number compares as numbers.
      {B::Eq, I(1), S("1"), Bo(true)},
      {B::Eq, S(" 5 "), I(5), Bo(true)},
      {B::Eq, F(1.5), S("1.5"), Bo(true)},
      {B::Ne, I(1), S("x"), Bo(true)},
      {B::Lt, I(10), S("9"), Bo(false)},
      {B::Le, I(1), S("1"), Bo(true)},
      {B::Ge, I(1), S("1"), Bo(true)},
      {B::Eq, I(45000), D(45000), Bo(true)},
      {B::Eq, F(45000), D(45000), Bo(true)},
      {B::Eq, D(45000), F(45000.5), Bo(false)},
      // A Boolean against a number is -1 or 0.
      {B::Eq, Bo(true), I(-1), Bo(true)},
      {B::Ne, Bo(true), I(-1), Bo(false)},
      {B::Eq, I(0), Bo(false), Bo(true)},
      {B::Eq, F(1), Bo(true), Bo(false)},
      {B::Eq, S("-1"), Bo(true), Bo(true)},
      {B::Eq, E(), I(0), Bo(true)},
      {B::Eq, E(), S(""), Bo(true)},
      {B::Eq, Bo(false), E(), Bo(true)},
      {B::Eq, Value::error(ErrorCode::NA), Value::error(ErrorCode::NA), {}, "Type mismatch"},
      {B::Eq, F(NAN), F(NAN), Bo(false)},
      {B::Lt, F(NAN), I(1), {}, "Cannot compare NaN values"},
      // A number comes before a text that is not one; Empty against a text is the empty text.
      {B::Lt, I(1), S("x"), Bo(true)},
      {B::Gt, S("x"), F(1e300), Bo(true)},
      {B::Gt, Bo(true), S("B"), Bo(false)},
      {B::Lt, E(), S(""), Bo(false)},
      {B::Lt, E(), S("a"), Bo(true)},
      {B::Lt, E(), I(1), Bo(true)},
      {B::Ge, D(2), F(1.5), Bo(true)},
  };
  run_cases(cases);
}

// vba_values_equal answers with a plain bool, so Null is simply unequal here, where the Eq
// operator on two Nulls yields Null. Empty equals both "" and "0", although those two texts differ
// from each other.
TEST(VbaOperators, EqualityOfEmptyAgainstZeroLikeValues) {
  for (const Value& v : {I(0), F(0.0), Bo(false), D(0), S(""), E(), S("0")}) {
    EXPECT_TRUE(vba_values_equal(E(), v, kCompareNone)) << value_debug_text(v);
  }
  for (const Value& v : {I(1), S("a"), N(), Value::error(ErrorCode::NA), Value::array({})}) {
    EXPECT_FALSE(vba_values_equal(E(), v, kCompareNone)) << value_debug_text(v);
  }
}

TEST(VbaOperators, CellValueSortOrder) {
  std::vector<Value> values{I(3), S("b"), E(), F(1.5), S("A")};
  // The comparator must be a strict ordering, hence `< 0` and not `<= 0`; std::stable_sort also
  // keeps values that compare equal in their first order.
  std::stable_sort(values.begin(), values.end(),
                   [](const Value& a, const Value& b) { return compare_cell_values(a, b) < 0; });
  const std::vector<Value> expected{E(), F(1.5), I(3), S("A"), S("b")};
  // The loop below indexes `expected` by the size of `values`, so a difference in size has to stop
  // the test here.
  ASSERT_EQ(values.size(), expected.size());
  for (size_t i = 0; i < values.size(); ++i) EXPECT_TRUE(value_eq(values[i], expected[i])) << i;

  // The sort order gives an answer where the language operators refuse one: `NaN < 1` fails with
  // "Cannot compare NaN values", but here the pair counts as equal.
  EXPECT_EQ(compare_cell_values(F(NAN), I(1)), std::strong_ordering::equal);
  EXPECT_EQ(compare_cell_values(E(), E()), std::strong_ordering::equal);
  EXPECT_EQ(compare_cell_values(Bo(false), Bo(true)), std::strong_ordering::less);
  EXPECT_EQ(compare_cell_values(I(10), S("9")), std::strong_ordering::less);  // by text: "10" < "9"
  // Lower-casing orders '_' before letters; upper-casing would not.
  EXPECT_EQ(compare_cell_values(S("_"), S("a")), std::strong_ordering::less);
  // The language comparison goes the other way for the same pair. '_' has code 95, between 'A' at
  // 65 and 'a' at 97, so the case to which letters are folded decides the order; the two functions
  // can't stand in for each other.
  EXPECT_EQ(*vba_compare_values(S("_"), S("a"), kCompareText), std::strong_ordering::greater);
}

}  // namespace
}  // namespace vorpane
