#include "formula/value_order.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace vorpane {
namespace {

std::string texts(const std::vector<Value>& values) {
  std::string out;
  for (const Value& v : values) out += (out.empty() ? "" : " ") + value_debug_text(v);
  return out;
}

std::vector<Value> sorted(std::vector<Value> values, int64_t direction, bool single_line = false) {
  stable_sort_three_way(values, [&](const Value& a, const Value& b) {
    return apply_sort_direction(single_line ? compare_numbers_nonnumeric_last(a, b) : compare_formula_values(a, b),
                                direction);
  });
  return values;
}

TEST(ValueOrder, SortKeysCompareAsNumbersElseAsTexts) {
  const Value na = Value::error(ErrorCode::NA);
  struct Case {
    std::vector<Value> input;
    std::vector<Value> ascending;
  };
  const std::vector<Case> cases{
      {{Value::str("b"), Value::str("B"), Value::str("a")}, {Value::str("B"), Value::str("a"), Value::str("b")}},
      {{Value::integer(2), Value::str("10"), Value::boolean(true)},
       {Value::boolean(true), Value::integer(2), Value::str("10")}},
      {{Value::str("apple"), Value::integer(5)}, {Value::integer(5), Value::str("apple")}},
      {{Value::integer(1), na}, {na, Value::integer(1)}},
      {{Value(), Value::integer(-1)}, {Value::integer(-1), Value()}},
      {{Value::str("a"), Value()}, {Value(), Value::str("a")}},
      {{Value::number(NAN), Value::integer(5)}, {Value::integer(5), Value::number(NAN)}},
      {{Value::integer(10), Value::str("9a")}, {Value::integer(10), Value::str("9a")}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(texts(sorted(c.input, 1)), texts(c.ascending)) << texts(c.input);
    std::vector<Value> descending(c.ascending.rbegin(), c.ascending.rend());
    EXPECT_EQ(texts(sorted(c.input, -1)), texts(descending)) << texts(c.input);
  }
  // Equal keys keep their input order in both directions.
  const std::vector<Value> ties{Value::integer(1), Value::number(1.0), Value::str("1")};
  EXPECT_EQ(texts(sorted(ties, 1)), texts(ties));
  EXPECT_EQ(texts(sorted(ties, -1)), texts(ties));
}

TEST(ValueOrder, SingleLineSortPutsNonNumbersLast) {
  const std::vector<Value> column{Value::str("b"), Value::integer(3), Value::str("a"), Value::integer(1)};
  EXPECT_EQ(texts(sorted(column, 1, true)), "Integer(1) Integer(3) Str(\"b\") Str(\"a\")");
  EXPECT_EQ(texts(sorted(column, -1, true)), "Str(\"b\") Str(\"a\") Integer(3) Integer(1)");
}

TEST(ValueOrder, KeySequencesDecideByTheFirstUnequalKey) {
  const std::vector<int64_t> dirs{1, -1};
  const std::vector<Value> a{Value::integer(1), Value::integer(5)};
  const std::vector<Value> b{Value::integer(1), Value::integer(7)};
  EXPECT_TRUE(compare_sort_keys(a, b, dirs) > 0);  // second key descending
  EXPECT_TRUE(compare_sort_keys(a, b, std::vector<int64_t>{1}) == 0);
}

TEST(ValueOrder, UniqueKeepsFirstOfEqualValues) {
  const std::vector<Value> in{Value::str("a"),      Value::str("b"),    Value::str("A"), Value::integer(3),
                              Value::number(3.0),   Value::str("a"),    Value::error(ErrorCode::NA),
                              Value::error(ErrorCode::NA), Value::date(3), Value::number(NAN), Value::number(NAN)};
  // Errors and NaN equal nothing; a Date equals the Integer 3 that came first.
  EXPECT_EQ(texts(unique_values_in_order(in)),
            "Str(\"a\") Str(\"b\") Integer(3) Error(NA) Error(NA) Float(NaN) Float(NaN)");
  // Equality is not transitive: a Float after a Date stays when no Integer came before.
  EXPECT_EQ(texts(unique_values_in_order(std::vector<Value>{Value::date(3), Value::number(3.0), Value::integer(3)})),
            "Date(3) Float(3.0)");
}

TEST(ValueOrder, NamesNodesAndReportEntries) {
  std::vector<std::string> sheets{"Sheet2", "sheet10", "Alpha", "calc", "Data"};
  stable_sort_three_way(sheets, [](const std::string& a, const std::string& b) {
    return compare_names_ignoring_ascii_case(a, b);
  });
  EXPECT_EQ(sheets, (std::vector<std::string>{"Alpha", "calc", "Data", "sheet10", "Sheet2"}));
  EXPECT_TRUE(compare_names_ignoring_ascii_case("É", "é") != 0);

  EXPECT_TRUE(compare_cell_keys({"sheet10", 9, 9}, {"sheet2", 1, 1}) < 0);
  EXPECT_TRUE(compare_cell_keys({"a", 2, 1}, {"a", 10, 1}) < 0);

  std::vector<DependencyDiagnostic> diags{{"Beta", "x", kDiagnosticParseError, 1, 1},
                                          {"alpha", "missing", kDiagnosticUnresolvedSheet, 1, 1},
                                          {"alpha", "formula could not be parsed", kDiagnosticParseError, 1, 1},
                                          {"", "formula dependency graph contains a cycle", kDiagnosticCycle, 0, 0}};
  stable_sort_three_way(diags, compare_diagnostics);
  EXPECT_EQ(diags[0].kind, kDiagnosticCycle);
  EXPECT_EQ(diags[1].kind, kDiagnosticParseError);
  EXPECT_EQ(diags[2].kind, kDiagnosticUnresolvedSheet);
  EXPECT_EQ(diags[3].sheet, "Beta");

  const FormulaDependency cell{"s", 1, 3, "s", kTargetKindCell, 1, 1, 1, 1};
  FormulaDependency range = cell;
  range.target_kind = kTargetKindRange;
  EXPECT_TRUE(compare_precedent_entries(cell, range) < 0);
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
  std::vector<size_t> order(values.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  stable_sort_three_way(order, [&](size_t a, size_t b) { return compare_formula_values(values[a], values[b]); });
  std::vector<size_t> check = order;
  std::sort(check.begin(), check.end());
  for (size_t i = 0; i < check.size(); ++i) ASSERT_EQ(check[i], i);
}

}  // namespace
}  // namespace vorpane
