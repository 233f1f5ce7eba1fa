#include "formula/functions/lookup_search.h"

#include <gtest/gtest.h>

#include <cstdint>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace vorpane {
namespace {

using Position = std::optional<size_t>;

// The position of a search that must not fail; a failure shows its message and gives 999.
Position ok(const Result<Position>& r) {
  EXPECT_TRUE(r.has_value()) << r.error();
  return r ? *r : Position{999};
}

std::vector<Value> ints(std::initializer_list<int64_t> xs) {
  std::vector<Value> out;
  for (int64_t x : xs) out.push_back(Value::integer(x));
  return out;
}

TEST(LookupSearch, ModeFromValue) {
  EXPECT_EQ(lookup_mode_from_value(Value::number(2.0)), 2);
  EXPECT_EQ(lookup_mode_from_value(Value::integer(7)), 7);
  EXPECT_EQ(lookup_mode_from_value(Value::str("1")), 1);
  EXPECT_EQ(lookup_mode_from_value(Value()), 0);
  EXPECT_EQ(lookup_mode_from_value(Value::number(-2147483648.0)), std::numeric_limits<int32_t>::min());
  for (const Value& v : {Value::number(2.5), Value::number(2147483648.0),
                         Value::number(std::numeric_limits<double>::infinity()), Value::str("x")}) {
    EXPECT_FALSE(lookup_mode_from_value(v).has_value()) << value_display(v);
  }
}

TEST(LookupSearch, BinarySearchByMode) {
  struct Case {
    std::vector<Value> values;
    bool ascending;
    int64_t lookup;
    int32_t mode;
    Position expected;
  };
  const auto up = ints({1, 3, 3, 5});
  const auto down = ints({5, 4, 4, 1});
  const Case cases[] = {
      {up, true, 3, 0, 1},          {up, true, 4, -1, 2},           {up, true, 4, 1, 3},
      {up, true, 6, 1, std::nullopt}, {up, true, 0, -1, std::nullopt}, {up, true, 6, -1, 3},
      {up, true, 4, 0, std::nullopt}, {down, false, 3, 1, 2},         {down, false, 3, -1, 3},
      {down, false, 9, 1, std::nullopt}, {down, false, 9, -1, 0},     {down, false, 4, 0, 1},
  };
  for (const Case& c : cases) {
    auto got = lookup_binary_search(c.values, Value::integer(c.lookup), c.ascending, c.mode, "XMATCH");
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(*got, c.expected) << c.lookup << " mode " << c.mode << (c.ascending ? " asc" : " desc");
  }
}

TEST(LookupSearch, BinarySearchFailuresAndKinds) {
  // An unsupported mode fails whatever the list.
  EXPECT_EQ(lookup_binary_search({}, Value::integer(1), true, 7, "XMATCH").error(), "XMATCH: unsupported match_mode 7");
  EXPECT_EQ(lookup_binary_search(ints({1, 2}), Value::integer(1), true, 7, "XLOOKUP").error(),
            "XLOOKUP: unsupported match_mode 7");
  // Keys of another kind are passed over: a text finds nothing among numbers, the text "5" is no 5,
  // and neither is a NaN.
  EXPECT_EQ(ok(lookup_binary_search(ints({1, 2}), Value::str("x"), true, 0, "XMATCH")), Position{});
  EXPECT_EQ(ok(lookup_binary_search(ints({1, 2}), Value::number(NAN), true, 0, "XMATCH")), Position{});
  EXPECT_EQ(ok(lookup_binary_search(ints({1, 5, 9}), Value::str("5"), true, -1, "XMATCH")), Position{});
  const std::vector<Value> mixed = {Value::str("a"), Value::integer(3), Value::str("c"), Value(), Value::str("e")};
  EXPECT_EQ(ok(lookup_binary_search(mixed, Value::str("C"), true, 0, "XMATCH")), Position{2});
  EXPECT_EQ(ok(lookup_binary_search(mixed, Value::str("d"), true, 1, "XMATCH")), Position{4});
}

// The window test of the exact scans against the equality of one element: every key kind against
// numbers, dates, texts in either case (at, under and past the inline length), blanks and errors.
TEST(LookupSearch, WindowEqualityAgreesWithTheEqualityOfOneElement) {
  const std::vector<Value> values = {
      Value(), Value::integer(5), Value::integer(-5), Value::number(5.0), Value::number(-0.0), Value::number(0.5),
      Value::number(NAN), Value::date(5), Value::boolean(true), Value::error(ErrorCode::NA), Value::str(""),
      Value::str("5"), Value::str("item12"), Value::str("ITEM12"), Value::str("item1"), Value::str("@[`{"),
      Value::str("`{@["), Value::str("fourteen bytes"), Value::str("FOURTEEN BYTES"), Value::str("fifteen bytes!!"),
      Value::str("FIFTEEN BYTES!!"), Value::str("\xC3\xA9t\xC3\xA9"), Value::integer(0), Value::number(0.0),
      Value::integer(INT64_MIN),  // the bits of -0.0
  };
  std::vector<const Value*> window;
  for (const Value& v : values) window.push_back(&v);
  for (const Value& key : values) {
    const LookupEquality equal(key);
    const uint64_t got = equal.window(window.data(), window.size());
    EXPECT_EQ(equal.window(values.data(), values.size()), got) << "a run of values: " << value_debug_text(key);
    for (size_t k = 0; k < values.size(); ++k) {
      EXPECT_EQ(((got >> k) & 1) != 0, equal(values[k])) << value_debug_text(key) << " vs " << value_debug_text(values[k]);
    }
  }
}

TEST(LookupSearch, LinearSearch) {
  const auto c = ints({5, 3, 5});
  EXPECT_EQ(ok(lookup_linear_search(c, Value::integer(5), 0, -1, "XMATCH")), Position{2});
  // Approximate modes ignore the direction and prefer the front.
  EXPECT_EQ(ok(lookup_linear_search(c, Value::integer(6), -1, -1, "XMATCH")), Position{0});
  EXPECT_EQ(ok(lookup_linear_search(c, Value::integer(4), 1, 1, "XMATCH")), Position{0});
  EXPECT_EQ(ok(lookup_linear_search(c, Value::number(NAN), 1, 1, "XMATCH")), Position{});
  const std::vector<Value> texts{Value::str("Bx"), Value::str("bx")};
  // Wildcards ignore case; the approximate modes order a text among texts only.
  EXPECT_EQ(ok(lookup_linear_search(texts, Value::str("b*"), 2, 1, "XMATCH")), Position{0});
  EXPECT_EQ(lookup_linear_search(c, Value::integer(5), 3, 1, "XMATCH").error(), "XMATCH: unsupported match_mode 3");
  EXPECT_EQ(ok(lookup_linear_search(c, Value::str("x"), -1, 1, "XMATCH")), Position{});
  EXPECT_EQ(ok(lookup_linear_search(texts, Value::str("BZ"), -1, 1, "XMATCH")), Position{0});
}

TEST(LookupSearch, ExactPosition) {
  EXPECT_EQ(match_exact_position(std::vector<Value>{Value::str("B"), Value::str("ABC")}, Value::str("a*")), Position{1});
  EXPECT_EQ(match_exact_position(std::vector<Value>{Value::str("ABC")}, Value::str("abc")), Position{0});
  EXPECT_EQ(match_exact_position(std::vector<Value>{Value::boolean(true), Value::number(1.0)}, Value::integer(1)),
            Position{1});
  // A pattern is never compared by plain equality with a text element.
  EXPECT_EQ(match_exact_position(std::vector<Value>{Value::str("a*b"), Value::str("a~*b")}, Value::str("a~*b")),
            Position{0});
}

}  // namespace
}  // namespace vorpane
