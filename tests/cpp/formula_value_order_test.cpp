/*
 * Checks the ordering rules for formula values, sheet names and dependency reports, and the stable
 * merge sort that applies them. The comparisons return three-way orderings and are tested in two
 * ways: directly on pairs, and through stable_sort_three_way, where ties must keep their input
 * order. Value lists are compared as debug text, so Integer(1) and Float(1) count as different
 * results even where the ordering treats them as equal. The last two tests are about the sort
 * itself: it must end and keep its elements under a contradictory comparison, and stop early when
 * the work meter in force is cancelled.
 */
#include "formula/value_order.h"
#include "types/cancellation.h"
#include "types/work_meter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace vorpane {
namespace {

// NaN equals nothing, itself included, so lists holding it could not be matched by numeric
// equality; as text, two NaN entries agree.
std::string texts(const std::vector<Value>& values) {
  std::string out;
  for (const Value& v : values) out += (out.empty() ? "" : " ") + value_debug_text(v);
  return out;
}

// The direction goes into the comparison instead of the result being reversed afterwards. A
// reversal would turn ties around and bring blanks to the front, and the cases below forbid both.
std::vector<Value> sorted(std::vector<Value> values, int64_t direction) {
  stable_sort_three_way(values, [&](const Value& a, const Value& b) { return compare_sort_values(a, b, direction); });
  return values;
}

TEST(ValueOrder, SortKeysNumbersTextsLogicalsErrorsThenBlanks) {
  const Value na = Value::error(ErrorCode::NA);
  // Both results are spelled out because descending is not the mirror image of ascending: b, B, a
  // gives a, b, B one way and b, B, a the other, with b before B in both.
  struct Case {
    std::vector<Value> input;
    std::vector<Value> ascending;
    std::vector<Value> descending;
  };
  const Value a = Value::str("a");
  const Value b = Value::str("b");
  const Value big_b = Value::str("B");
  // In the NaN row the input order survives both directions, so NaN is not moved past the number
  // 5. In the last row Integer 1 and Float 1.0 tie and stay in input order, while the text "1"
  // changes sides with the direction.
  const std::vector<Case> cases{
      // Texts without regard to case; equal ones keep their order in both directions.
      {{b, big_b, a}, {a, b, big_b}, {b, big_b, a}},
      {{Value::str("Cherry"), Value::str("apple"), Value::str("Banana")},
       {Value::str("apple"), Value::str("Banana"), Value::str("Cherry")},
       {Value::str("Cherry"), Value::str("Banana"), Value::str("apple")}},
      // A text is a text even when it reads as a number.
      {{Value::integer(2), Value::str("10"), Value::boolean(true)},
       {Value::integer(2), Value::str("10"), Value::boolean(true)},
       {Value::boolean(true), Value::str("10"), Value::integer(2)}},
      {{Value::str("apple"), Value::integer(5)}, {Value::integer(5), Value::str("apple")},
       {Value::str("apple"), Value::integer(5)}},
      {{Value::boolean(true), na, Value::str("z"), Value::boolean(false)},
       {Value::str("z"), Value::boolean(false), Value::boolean(true), na},
       {na, Value::boolean(true), Value::boolean(false), Value::str("z")}},
      // Blanks last in both directions.
      {{Value(), Value::integer(-1)}, {Value::integer(-1), Value()}, {Value::integer(-1), Value()}},
      {{a, Value(), Value::integer(3)}, {Value::integer(3), a, Value()}, {a, Value::integer(3), Value()}},
      {{Value::number(NAN), Value::integer(5)}, {Value::number(NAN), Value::integer(5)},
       {Value::number(NAN), Value::integer(5)}},
      {{Value::integer(10), Value::str("9a")}, {Value::integer(10), Value::str("9a")},
       {Value::str("9a"), Value::integer(10)}},
      {{Value::integer(1), Value::number(1.0), Value::str("1")},
       {Value::integer(1), Value::number(1.0), Value::str("1")},
       {Value::str("1"), Value::integer(1), Value::number(1.0)}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(texts(sorted(c.input, 1)), texts(c.ascending)) << texts(c.input);
    EXPECT_EQ(texts(sorted(c.input, -1)), texts(c.descending)) << texts(c.input);
  }
}

// The first keys are both 1, so the second pair decides: 5 is below 7, and direction -1 turns that
// into greater.
TEST(ValueOrder, KeySequencesDecideByTheFirstUnequalKey) {
  const std::vector<int64_t> dirs{1, -1};
  const std::vector<Value> a{Value::integer(1), Value::integer(5)};
  const std::vector<Value> b{Value::integer(1), Value::integer(7)};
  EXPECT_TRUE(compare_sort_keys(a, b, dirs) > 0);  // second key descending
  // With one direction only the first pair is compared; the differing second keys 5 and 7 are
  // ignored and the result is equal.
  EXPECT_TRUE(compare_sort_keys(a, b, std::vector<int64_t>{1}) == 0);
}

TEST(ValueOrder, UniqueKeepsFirstOfEqualValues) {
  // Eleven values leave seven: "A" and the second "a" fall to the first "a", and Float 3.0 and the
  // Date fall to Integer 3. The survivor is the one met first, in its own kind and spelling.
  const std::vector<Value> in{Value::str("a"),      Value::str("b"),    Value::str("A"), Value::integer(3),
                              Value::number(3.0),   Value::str("a"),    Value::error(ErrorCode::NA),
                              Value::error(ErrorCode::NA), Value::date(3), Value::number(NAN), Value::number(NAN)};
  // Errors and NaN equal nothing; a Date equals the Integer 3 that came first.
  EXPECT_EQ(texts(unique_values_in_order(in)),
            "Str(\"a\") Str(\"b\") Integer(3) Error(NA) Error(NA) Float(NaN) Float(NaN)");
  // A date is its serial: a Float equal to it is no new value either.
  EXPECT_EQ(texts(unique_values_in_order(std::vector<Value>{Value::date(3), Value::number(3.0), Value::integer(3)})),
            "Date(3)");
  // Equality is not transitive beyond 2^53: two Integers that differ both equal one Float.
  const int64_t big = int64_t{1} << 53;
  // 2^53 + 1 has no double of its own and rounds to 2^53, so the Float matches both Integers,
  // while the Integers differ when compared exactly. The Float comes last here and is dropped.
  EXPECT_EQ(texts(unique_values_in_order(
                std::vector<Value>{Value::integer(big), Value::integer(big + 1), Value::number(static_cast<double>(big))})),
            "Integer(9007199254740992) Integer(9007199254740993)");
}

// A blank acts as 0 beside a number, "" beside a text and FALSE beside a logical, which is why it
// is greater than -0.5 but less than "a" and TRUE. NaN is unordered even against a blank.
TEST(ValueOrder, OperatorOrderNumbersThenTextsThenLogicalsWithBlanksTakingTheOtherKind) {
  const Value blank;
  struct Case {
    Value a;
    Value b;
    std::partial_ordering order;
  } cases[] = {
      {Value::integer(2), Value::number(2.5), std::partial_ordering::less},
      {Value::date(45306), Value::integer(45306), std::partial_ordering::equivalent},
      {Value::date(45306), Value::number(45305.5), std::partial_ordering::greater},
      {Value::number(1e300), Value::str(""), std::partial_ordering::less},
      {Value::str("1.1"), Value::number(1.1), std::partial_ordering::greater},
      {Value::str("zzz"), Value::boolean(false), std::partial_ordering::less},
      {Value::boolean(true), Value::integer(1), std::partial_ordering::greater},
      {Value::boolean(false), Value::boolean(true), std::partial_ordering::less},
      {Value::str("b"), Value::str("A"), std::partial_ordering::greater},
      {Value::str("abc"), Value::str("ABC"), std::partial_ordering::equivalent},
      {blank, blank, std::partial_ordering::equivalent},
      {blank, Value::null(), std::partial_ordering::equivalent},
      {blank, Value::integer(0), std::partial_ordering::equivalent},
      {blank, Value::number(-0.5), std::partial_ordering::greater},
      {blank, Value::str(""), std::partial_ordering::equivalent},
      {blank, Value::str("a"), std::partial_ordering::less},
      {blank, Value::boolean(false), std::partial_ordering::equivalent},
      {blank, Value::boolean(true), std::partial_ordering::less},
      {Value::number(NAN), Value::integer(1), std::partial_ordering::unordered},
      {Value::number(NAN), blank, std::partial_ordering::unordered},
      {Value::boolean(true), Value::error(ErrorCode::NA), std::partial_ordering::less},
  };
  // Equivalent and unordered read the same from both sides, so only less and greater are
  // exchanged.
  const auto reversed = [](std::partial_ordering o) {
    if (o == std::partial_ordering::less) return std::partial_ordering::greater;
    if (o == std::partial_ordering::greater) return std::partial_ordering::less;
    return o;
  };
  // Each pair is also compared with its operands swapped, so a rule that handles a blank or NaN on
  // one side only fails here.
  for (const Case& c : cases) {
    EXPECT_TRUE(compare_operator_operands(c.a, c.b) == c.order) << value_debug_text(c.a) << " vs " << value_debug_text(c.b);
    EXPECT_TRUE(compare_operator_operands(c.b, c.a) == reversed(c.order)) << value_debug_text(c.b);
  }
}

TEST(ValueOrder, TextsIgnoringCaseByLowerCaseCharacters) {
  // Some literals are split after the escaped bytes because a hex escape takes in as many hex
  // digits as follow: without the split, the c of "clair" would become part of the escape.
  struct Case {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"apple", "Banana", -1},
      {"ABC", "abc", 0},
      {"a", "ab", -1},
      {"", "", 0},
      {"_", "a", -1},  // letters lower-cased: the signs between capitals and small letters come
      {"[", "Z", -1},  // before every letter
      {"\xc3\x89" "clair", "\xc3\xa9" "CLAIR", 0},  // É and é
      {"\xc3\xa9", "f", 1},                   // é after every ASCII letter
      {"\xce\xa3", "\xcf\x83", 0},          // Σ and σ
      {"a\xff", "A\xff", 0},                  // an invalid byte is U+FFFD
      {"a\xff", "a\xc3\xa9", 1},             // U+FFFD after é
  };
  for (const Case& c : cases) {
    // The ordering is reduced to -1, 0 or 1 to match the sign in the table.
    const std::weak_ordering o = compare_texts_ignoring_case(c.a, c.b);
    EXPECT_EQ(o < 0 ? -1 : (o > 0 ? 1 : 0), c.sign) << c.a << " vs " << c.b;
  }
}

TEST(ValueOrder, NamesNodesAndReportEntries) {
  // Digits are compared as characters, not as numbers, so "sheet10" comes before "Sheet2".
  std::vector<std::string> sheets{"Sheet2", "sheet10", "Alpha", "calc", "Data"};
  stable_sort_three_way(sheets, [](const std::string& a, const std::string& b) {
    return compare_names_ignoring_ascii_case(a, b);
  });
  EXPECT_EQ(sheets, (std::vector<std::string>{"Alpha", "calc", "Data", "sheet10", "Sheet2"}));
  // Only ASCII letters are folded here, so É and é stay different, whereas
  // compare_texts_ignoring_case treats them as equal.
  EXPECT_TRUE(compare_names_ignoring_ascii_case("É", "é") != 0);

  // The sheet name decides before the numbers: "sheet10" sorts first although its 9, 9 is larger
  // than 1, 1. Within one sheet the numbers compare as numbers, 2 before 10.
  EXPECT_TRUE(compare_cell_keys({"sheet10", 9, 9}, {"sheet2", 1, 1}) < 0);
  EXPECT_TRUE(compare_cell_keys({"a", 2, 1}, {"a", 10, 1}) < 0);

  // The empty sheet name sorts first, and "alpha" precedes "Beta" whatever the capitals. The two
  // alpha entries share their numbers, so kind or message has to separate them.
  std::vector<DependencyDiagnostic> diags{{"Beta", "x", kDiagnosticParseError, 1, 1},
                                          {"alpha", "missing", kDiagnosticUnresolvedSheet, 1, 1},
                                          {"alpha", "formula could not be parsed", kDiagnosticParseError, 1, 1},
                                          {"", "formula dependency graph contains a cycle", kDiagnosticCycle, 0, 0}};
  stable_sort_three_way(diags, compare_diagnostics);
  EXPECT_EQ(diags[0].kind, kDiagnosticCycle);
  EXPECT_EQ(diags[1].kind, kDiagnosticParseError);
  EXPECT_EQ(diags[2].kind, kDiagnosticUnresolvedSheet);
  EXPECT_EQ(diags[3].sheet, "Beta");

  // The copy differs from the original in its target kind alone, so that field must decide, cell
  // before range.
  const FormulaDependency cell{"s", 1, 3, "s", kTargetKindCell, 1, 1, 1, 1};
  FormulaDependency range = cell;
  range.target_kind = kTargetKindRange;
  EXPECT_TRUE(compare_precedent_entries(cell, range) < 0);
  // "S" and "s" count as the same sheet, which leaves the kind to decide here and makes the next
  // pair fully equal.
  EXPECT_TRUE(compare_input_candidates({"S", kTargetKindCell, 1, 1}, {"s", kTargetKindRange, 1, 1}) < 0);
  EXPECT_TRUE(compare_output_candidates({"S", kCandidateKindFormula, 1, 1}, {"s", kCandidateKindFormula, 1, 1}) == 0);
}

TEST(ValueOrder, SortCompletesUnderAnInconsistentComparison) {
  // 10 < '5a' (texts), '5a' < 9 (texts), 9 < 10 (numbers): no total order. Every element must
  // come back exactly once, and the sort must end.
  std::vector<Value> values;
  for (int i = 0; i < 300; ++i) {
    values.push_back(i % 3 == 0 ? Value::integer(i % 17) : i % 3 == 1 ? Value::str(std::to_string(i % 13) + "a")
                                                                      : Value::number(NAN));
  }
  // Indices are sorted instead of the values because the values repeat; a lost or doubled element
  // would then show up as a missing or repeated index.
  std::vector<size_t> order(values.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  stable_sort_three_way(order, [&](size_t a, size_t b) { return compare_formula_values(values[a], values[b]); });
  std::vector<size_t> check = order;
  std::sort(check.begin(), check.end());
  for (size_t i = 0; i < check.size(); ++i) ASSERT_EQ(check[i], i);
}

// An element that counts how often it is moved, so that the work a sort does is seen without a clock.
struct CountedMoves {
  // Declaring the move operations removes the copy operations, so the sort cannot relocate an
  // element uncounted. A default-constructed element has no counter and takes over the source's on
  // its first move assignment, which is therefore counted too.
  size_t key = 0;
  size_t* moves = nullptr;
  CountedMoves() = default;
  CountedMoves(size_t k, size_t* m) : key(k), moves(m) {}
  CountedMoves(CountedMoves&& o) noexcept : key(o.key), moves(o.moves) { if (moves) ++*moves; }
  CountedMoves& operator=(CountedMoves&& o) noexcept {
    key = o.key;
    moves = o.moves;
    if (moves) ++*moves;
    return *this;
  }
};

TEST(ValueOrder, SortStoppedByTheMeterEndsWithinOnePassAndKeepsEveryElement) {
  // A cancelled meter stops the sort at its first poll, inside the short runs. The merge pass it is
  // in is finished (one move per element); the dozen passes left over 2^16 elements are not made.
  constexpr size_t n = size_t{1} << 16;
  size_t moves = 0;
  std::vector<CountedMoves> items;
  items.reserve(n);
  // The multiplier is odd and n is a power of two, so the keys are a permutation of 0 to n - 1.
  // The checks below rely on this when they expect key i at place i.
  for (size_t i = 0; i < n; ++i) items.emplace_back((i * 40503) % n, &moves);
  CancellationFlag flag;
  flag.cancel();
  // No deadline is set, so only the cancelled flag can stop the sort.
  const WorkLimits limits{std::nullopt, &flag, "CANCELED: stop", "TIMEOUT: late"};
  {
    // The meter lasts until the end of this block, so the second sort below runs without it. The
    // counter is reset after the setup, and work_stopped is asked while the meter is still in
    // force.
    const ScopedWorkLimits meter(limits);
    moves = 0;
    stable_sort_three_way(items, [](const CountedMoves& a, const CountedMoves& b) { return a.key <=> b.key; });
    EXPECT_TRUE(work_stopped());
  }
  // The bound is 196608 moves. A dozen passes at one move per element would already take 786432,
  // so a sort that ignored the meter would exceed it.
  EXPECT_LT(moves, 3 * n);
  ASSERT_EQ(items.size(), n);
  // The stopped sort leaves the items only partly ordered, so their keys are sorted separately to
  // show that each is present exactly once.
  std::vector<size_t> keys;
  for (const CountedMoves& c : items) keys.push_back(c.key);
  std::sort(keys.begin(), keys.end());
  for (size_t i = 0; i < n; ++i) ASSERT_EQ(keys[i], i);

  // Without a meter the same sort orders them all.
  stable_sort_three_way(items, [](const CountedMoves& a, const CountedMoves& b) { return a.key <=> b.key; });
  for (size_t i = 0; i < n; ++i) ASSERT_EQ(items[i].key, i);
}

}  // namespace
}  // namespace vorpane
