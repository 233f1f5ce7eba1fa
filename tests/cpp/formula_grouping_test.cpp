#include "formula/formula_parser.h"
#include "formula/functions/grouping.h"
#include "workbook/sheet_cells.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace vorpane {
namespace {

// The item written as a formula, applied to the values (and the relative list): the result's debug
// text, "message: ..." for a failure, "rejected" when the argument is refused as a whole.
std::string aggregate(const std::string& item, const std::vector<Value>& values,
                      const std::vector<Value>& relative = {}) {
  SheetCells cells;
  const FormulaExpr expr = *formula_parse_expr("=" + item);
  const auto parsed = parse_group_aggregates(expr);
  if (!parsed) return "rejected";
  auto v = apply_group_aggregate(parsed->items.front(), values, relative, cells);
  return v ? value_debug_text(*v) : "message: " + v.error();
}

TEST(GroupAggregates, NamedItemsReduceTheNumbersOfTheValues) {
  const std::vector<Value> texts = {Value::str("a"), Value::str("b")};
  const std::vector<Value> mixed = {Value::integer(2), Value::date(45000), Value::str("7"), Value::boolean(true),
                                    Value::number(4.0), Value(), Value::error(ErrorCode::NA)};
  const struct {
    std::string item;
    std::vector<Value> values;
    std::string expected;
  } cases[] = {
      {"\"sum\"", mixed, "Integer(45006)"},  // the date counts as the number of its day
      {"Sum", mixed, "Integer(45006)"},
      {"SUM", {Value::number(1.5), Value::number(1.5)}, "Integer(3)"},
      {"SUM", texts, "Integer(0)"},
      {"PRODUCT", texts, "Integer(1)"},
      {"AVERAGE", texts, "Error(DivZero)"},
      {"AVERAGE", {Value::integer(2), Value::integer(4)}, "Float(3.0)"},
      {"COUNT", mixed, "Integer(3)"},
      {"COUNTA", mixed, "Integer(6)"},  // the date, text, Boolean and error count; Empty does not
      {"MAX", texts, "Integer(0)"},  // no number: 0, as MAX and MIN give
      {"MIN", texts, "Integer(0)"},
      {"MAX", {Value::number(std::nan("")), Value::integer(3), Value::number(2.5)}, "Integer(3)"},
      {"\"min\"", {Value::number(2.5), Value::number(std::nan("")), Value::integer(3)}, "Float(2.5)"},
      {"PERCENTOF", texts, "message: GROUPBY: unsupported aggregate PERCENTOF"},
      {"\"percentof\"", texts, "message: GROUPBY: unsupported aggregate percentof"},
      {"SUM(1)", texts, "rejected"},
      {"1", texts, "rejected"},
      {"A1:A2", texts, "rejected"},
      {"LAMBDA(x, x)(1)", texts, "rejected"},
      {"HSTACK()", texts, "rejected"},
      {"VSTACK(SUM, 2)", texts, "rejected"},
  };
  for (const auto& c : cases) EXPECT_EQ(aggregate(c.item, c.values), c.expected) << c.item;
}

TEST(GroupAggregates, LambdaItemsSeeTheValuesAndTheRelativeList) {
  const std::vector<Value> values = {Value::integer(1), Value::integer(3)};
  const std::vector<Value> relative = {Value::integer(1), Value::integer(3), Value::integer(4)};
  EXPECT_EQ(aggregate("LAMBDA(x, SUM(x))", values, relative), "Integer(4)");
  EXPECT_EQ(aggregate("lambda(x, t, SUM(x)/SUM(t))", values, relative), "Float(0.5)");
  // A LAMBDA is applied to exactly its parameters: GROUPBY supplies two at most.
  EXPECT_EQ(aggregate("LAMBDA(x, t, u, ISOMITTED(u))", values, relative), "message: LAMBDA: expected 3 args, got 2");
  EXPECT_EQ(aggregate("LAMBDA(1, 2)", values), "message: LAMBDA: parameter names must be identifiers");
}

TEST(GroupAggregates, StacksGiveTheirItemsAndLayout) {
  const FormulaExpr h = *formula_parse_expr("=HSTACK(SUM, \"max\", LAMBDA(x, 1))");
  const auto side = parse_group_aggregates(h);
  ASSERT_TRUE(side.has_value());
  EXPECT_EQ(side->items.size(), 3u);
  EXPECT_EQ(side->layout, AggregateLayout::SideBySide);
  const FormulaExpr v = *formula_parse_expr("=vstack(SUM, COUNT)");
  const auto stacked = parse_group_aggregates(v);
  ASSERT_TRUE(stacked.has_value());
  EXPECT_EQ(stacked->items.size(), 2u);
  EXPECT_EQ(stacked->layout, AggregateLayout::Stacked);
}

}  // namespace
}  // namespace vorpane
