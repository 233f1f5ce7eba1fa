/*
 * Checks the loops behind array formulas by calling their helper functions directly, with
 * hand-made values or a small SheetCells grid. Where a helper takes its delimiter search,
 * comparison, random source or aggregation as a callback, the tests pass a small one of their own,
 * so the expected result can be worked out by hand. Value lists are mostly compared through
 * value_debug_text, which tells an Integer from a Float. Grids are flat vectors, row after row,
 * with the width passed beside them. The scope stack outlives a single call, so whatever pushes a
 * scope has to pop it again.
 */
#include "formula/array_helpers.h"
#include "formula/formula_parser.h"
#include "formula/formula_scopes.h"
#include "formula/iteration_helpers.h"
#include "types/coercion.h"
#include "types/unicode_case.h"
#include "types/vba_array.h"
#include "workbook/sheet_cells.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorpane {
namespace {

using Pieces = std::vector<std::vector<std::string>>;

// A plain delimiter search standing in for the text family's: the delimiter is lower-cased when
// the flag is set, the text arrives lower-cased already.
DelimiterHit find_plain(std::string_view text, size_t start, std::string_view delimiter, bool ignore_case) {
  const std::string d = ignore_case ? unicode_to_lower(delimiter) : std::string(delimiter);
  const size_t at = text.find(d, start);
  if (at == std::string_view::npos) return std::nullopt;
  // The length is that of the lower-cased delimiter, because the hit is measured in the
  // lower-cased text, where a character may take another number of bytes than in the input.
  return std::pair{at, d.size()};
}

Pieces split(std::vector<std::string> texts, std::vector<std::string> delimiters, bool ignore_case, bool ignore_empty) {
  return textsplit_split_texts(texts, delimiters, ignore_case, ignore_empty, find_plain);
}

TEST(IterationHelpers, TextSplitting) {
  EXPECT_EQ(split({"a,b;c"}, {",", ";"}, false, false), (Pieces{{"a", "b", "c"}}));
  EXPECT_EQ(split({"a,,b"}, {","}, false, true), (Pieces{{"a", "b"}}));
  // Each text gives its own row of pieces, and the rows may differ in length.
  EXPECT_EQ(split({"a,,b", "x"}, {","}, false, false), (Pieces{{"a", "", "b"}, {"x"}}));
  // Both delimiters hit at offset 1 and the longer one wins, whatever their order in the list.
  // Cutting at "A" twice would leave an empty piece between x and y.
  EXPECT_EQ(split({"xAAy"}, {"A", "AA"}, false, false), (Pieces{{"x", "y"}}));
  // The search runs on "banana", but the pieces are taken from the input and keep its capitals.
  // The cut after the last letter leaves an empty piece, which the next case drops.
  EXPECT_EQ(split({"BaNaNa"}, {"a"}, true, false), (Pieces{{"B", "N", "N", ""}}));
  EXPECT_EQ(split({"BaNaNa"}, {"A"}, true, true), (Pieces{{"B", "N", "N"}}));
  // For an empty delimiter find_plain reports a hit of length 0 at the start offset, so the
  // splitting loop itself has to pass over it or it would never advance.
  EXPECT_EQ(split({"a,b"}, {""}, false, false), (Pieces{{"a,b"}}));  // an empty delimiter never cuts
  // Lower-case forms of other byte lengths: cuts land on the input's character boundaries.
  // U+0130 (2 bytes) lower-cases to i + U+0307 (3 bytes); U+212A KELVIN SIGN (3 bytes) to k (1 byte).
  EXPECT_EQ(split({"\xC4\xB0x\xC4\xB0"}, {"X"}, true, false), (Pieces{{"\xC4\xB0", "\xC4\xB0"}}));
  // The lower-cased text is "akbkc" with cuts at 1 and 3, while in the input the signs fill bytes
  // 1 to 3 and 5 to 7. Used unmapped, offset 3 would fall inside the first sign. The literals are
  // broken before b and c because these are hex digits and would be read into the escape.
  EXPECT_EQ(split({"a\xE2\x84\xAA" "b\xE2\x84\xAA" "c"}, {"k"}, true, false), (Pieces{{"a", "b", "c"}}));
  // The delimiter matches only the first part of the lower-cased U+0130. The end of the cut then
  // falls inside that character, so the whole character stays in the following piece rather than
  // being split.
  EXPECT_EQ(split({"A\xC4\xB0" "B"}, {"i"}, true, false), (Pieces{{"A", "\xC4\xB0" "B"}}));

  // The no-break space U+00A0 and the ideographic space U+3000 separate words like a tab does, and
  // blanks at either end give no empty word.
  EXPECT_EQ(collect_whitespace_words("  one\t\xC2\xA0two \xE3\x80\x80"), (std::vector<std::string_view>{"one", "two"}));
  std::string out = "x";
  const std::u32string a = U"\U0001F600b", b = U"", c = U"\u00E9";
  // The ranges are appended in order as UTF-8 behind what the string already holds, and an empty
  // range adds nothing.
  append_char_ranges(a, b, c, out);
  EXPECT_EQ(out, "x\xF0\x9F\x98\x80" "b\xC3\xA9");
}

TEST(IterationHelpers, ListGridAndRectangleReaders) {
  const auto positioned = positioned_non_empty_values({Value::integer(1), Value(), Value::integer(1)});
  ASSERT_EQ(positioned.size(), 2u);
  // Positions count the blanks that were passed over, so the second value kept reports 2 and not
  // 1.
  EXPECT_EQ(positioned[1].position, 2u);
  const std::vector<Value> grid = {Value::integer(1), Value::integer(2), Value::integer(3),
                                   Value::integer(4), Value::integer(5), Value::integer(6)};  // 2 rows of 3
  const auto texts = [](const std::vector<Value>& vs) {
    std::string s;
    for (const Value& v : vs) s += value_debug_text(v) + " ";
    return s;
  };
  // The arguments after the grid are the width, the column and a row range that excludes its end.
  // Column 1 of rows 0 and 1 lies at indexes 0*3+1 = 1 and 1*3+1 = 4, the values 2 and 5.
  EXPECT_EQ(texts(grid_column_values(grid, 3, 1, 0, 2)), "Integer(2) Integer(5) ");
  EXPECT_EQ(texts(grid_sub_block(grid, 3, 0, 2, 1, 3)), "Integer(2) Integer(3) Integer(5) Integer(6) ");
  const std::vector<size_t> second_row_first = {1, 0};
  // Rows come back in the order asked for. One printed value with its blank takes 11 characters,
  // so 22 characters show the first two values of row 1.
  EXPECT_EQ(texts(grid_rows_at(grid, 3, second_row_first)).substr(0, 22), "Integer(4) Integer(5) ");
  EXPECT_EQ(texts(values_at_positions(grid, second_row_first)), "Integer(2) Integer(1) ");
  EXPECT_EQ(texts(row_elements_at(std::vector<ValueRow>{{Value::integer(1), Value::integer(2)}, {Value(), Value::integer(9)}}, 1)),
            "Integer(2) Integer(9) ");
  // Any byte other than 0 selects its position, not just 1.
  EXPECT_EQ(mask_positions({0, 3, 0, 1}), (std::vector<size_t>{1, 3}));

  SheetCells cells;
  cells.set_value(1, 1, Value::integer(1));
  cells.set_formula(1, 2, "=A1", Value::integer(1));
  cells.set_value(2, 2, Value::str("Key"));
  EXPECT_EQ(texts(cell_formula_flags(cells, CellRect{1, 1, 2, 2})),
            "Boolean(false) Boolean(true) Boolean(false) Boolean(false) ");
  // The first row lies below the last one. Such a rectangle is taken as empty and its corners are
  // not swapped.
  EXPECT_TRUE(cell_formula_flags(cells, CellRect{2, 1, 1, 2}).empty());
  // The two ranges are offsets from A1 that exclude their ends: rows 0 and 1, column 1, which are
  // B1 and B2. B1 gives the stored result of its formula.
  EXPECT_EQ(texts(rectangle_cell_values(cells, 1, 1, 0, 2, 1, 2)), "Integer(1) Str(\"Key\") ");
  // Here the bounds are sheet rows and the last one is included, unlike the offsets above.
  EXPECT_EQ(texts(column_cell_values(cells, 2, 1, 2)), "Integer(1) Str(\"Key\") ");
  EXPECT_EQ(texts(row_cell_values(cells, 1, 2, 1)), "");
  // The callback lower-cases only the cell's text, so the text to find is given in lower case.
  const auto key_cell = find_cell_with_text(cells, CellRect{1, 1, 3, 3}, "key",
                                            [](const SheetCells& c, uint32_t r, uint32_t col, std::string_view t) {
                                              const Value v = c.value_at(r, col);
                                              return v.is_str() && unicode_to_lower(v.as_str()) == t;
                                            });
  EXPECT_EQ(key_cell, (std::pair<uint32_t, uint32_t>{2, 2}));
}

TEST(IterationHelpers, LambdaLoopsStopAtTheFirstFailureAndLeaveNoScope) {
  SheetCells cells;
  for (uint32_t r = 1; r <= 3; ++r) cells.set_value(r, 1, Value::integer(r));
  // A misuse inside the body is its error value; a size limit ends the loop.
  const FormulaExpr lambda = *formula_parse_expr("=LAMBDA(x, IF(SUM(x)=2, SEQUENCE(5000, 5000), SUM(x)))");
  // The row sums are 1, 2 and 3. The second row asks for 5000 * 5000 = 25,000,000 values, which
  // fails the whole call, and the result of the first row is not handed back.
  const auto by_row = byrow_step(cells, CellRect{1, 1, 3, 1}, lambda);
  ASSERT_FALSE(by_row.has_value());
  EXPECT_EQ(by_row.error(), "SEQUENCE: result too large (25000000 values; maximum is 16,777,216)");
  // The loop leaves early on a failure and must still pop the scope that holds x, or later lookups
  // would find it.
  EXPECT_EQ(formula_scope_depth(), 0u);
  // The sum of A1 is 1, so IF takes its last argument, and the oversized SEQUENCE in the branch
  // not taken does no harm.
  const auto by_col = bycol_step(cells, CellRect{1, 1, 1, 1}, lambda);
  ASSERT_TRUE(by_col.has_value());
  EXPECT_EQ(value_debug_text(by_col->at(0)), "Integer(1)");
  const std::vector<ValueRow> lists = {{Value::integer(1), Value::integer(2)}, {Value::integer(10), Value::integer(20)}};
  // Only position 1 of the lists is computed, as the end 2 is excluded: a = 2 and b = 20 give 22,
  // stored at index 0 of the result.
  const auto mapped = map_step(lists, 1, 2, *formula_parse_expr("=LAMBDA(a, b, a+b)"), cells);
  ASSERT_TRUE(mapped.has_value());
  EXPECT_EQ(value_debug_text(mapped->at(0)), "Integer(22)");
  EXPECT_EQ(map_step(lists, 0, 0, *formula_parse_expr("=1"), cells)->size(), 0u);  // never read
  EXPECT_EQ(map_step(lists, 0, 1, *formula_parse_expr("=1"), cells).error(), "expected a LAMBDA expression");

  FormulaScope scope;
  const std::string_view names[] = {"X", "Y"};
  const LambdaArgument one[] = {Value::integer(5)};
  // There are two names and one argument. Y is still bound, marked as omitted, so that looking it
  // up gives an empty value and not the missing result of an unknown name.
  bind_lambda_parameters(names, one, scope);
  formula_scope_push(std::move(scope));
  EXPECT_EQ(value_debug_text(*formula_scope_lookup("X")), "Integer(5)");
  EXPECT_TRUE(formula_scope_is_omitted("Y"));
  EXPECT_EQ(value_debug_text(*formula_scope_lookup("Y")), "Empty");
  formula_scope_pop();
  formula_scope_pop();  // popping an empty stack does nothing
  EXPECT_FALSE(formula_scope_lookup("X").has_value());
  FormulaScope twice;
  const std::string_view same[] = {"X", "X"};
  const LambdaArgument two[] = {Value::integer(1), Value::integer(2)};
  // With the same name twice the later argument wins.
  bind_lambda_parameters(same, two, twice);
  EXPECT_EQ(value_debug_text(*twice.find("X")->value), "Integer(2)");
}

TEST(IterationHelpers, GroupingHeadersAndCriteriaRows) {
  EXPECT_EQ(groupby_value_headers(1), (std::vector<std::string>{"Value"}));
  EXPECT_EQ(groupby_value_headers(3), (std::vector<std::string>{"Value1", "Value2", "Value3"}));
  EXPECT_EQ(groupby_field_headers(2), (std::vector<std::string>{"Field1", "Field2"}));
  // The last argument counts from 0 while the header numbers start at 1, so 1 gives "Value2". The
  // next case shows that the numbers are left out when both counts are 1.
  EXPECT_EQ(groupby_function_value_headers(2, 2, 1), (std::vector<std::string>{"Value2-1", "Value2-2"}));
  EXPECT_EQ(groupby_function_value_headers(1, 1, 0), (std::vector<std::string>{"Value"}));

  // A sum step standing in for the group aggregation; a negative number is refused.
  const auto sum = [](int, const std::vector<Value>& values, const Value&) -> FormulaResult {
    int64_t total = 0;
    for (const Value& v : values) {
      if (v.as_integer() < 0) return fail("negative");
      total += v.as_integer();
    }
    return Value::integer(total);
  };
  const std::vector<ValueRow> groups = {{Value::integer(1), Value::integer(2)}, {Value::integer(5)}};
  const auto sums = group_aggregates(0, std::span<const ValueRow>(groups), Value(), sum);
  ASSERT_TRUE(sums.has_value());
  EXPECT_EQ(value_debug_text(sums->at(1)), "Integer(5)");
  const std::vector<ValueRow> bad = {{Value::integer(1)}, {Value::integer(-1)}};
  // The first group succeeds and the second fails. The failure replaces the whole result.
  EXPECT_EQ(group_aggregates(0, std::span<const ValueRow>(bad), Value(), sum).error(), "negative");
  const int aggregations[] = {0, 0};
  EXPECT_EQ(group_aggregates_per_function(std::span<const int>(aggregations), std::span<const ValueRow>(groups), Value(), sum)->size(), 2u);

  // PIVOTBY cells: rows whose row field is "a", below the limit.
  const std::vector<Value> row_fields = {Value::str("a"), Value::str("b"), Value::str("A"), Value::str("a")};
  const std::vector<Value> col_fields = {Value::integer(1), Value::integer(1), Value::integer(2), Value::integer(1)};
  const std::vector<Value> values = {Value::integer(10), Value::integer(20), Value::integer(30), Value::integer(40)};
  const std::vector<Value> key = {Value::str("a")};
  PivotFields fields{row_fields, 1, col_fields, 1, std::span<const Value>(key), std::nullopt, 3, values, 1, 0};
  // No column key is set, so rows 0 and 2 both count although their column fields are 1 and 2.
  EXPECT_EQ(pivot_cell_values(fields).size(), 2u);  // rows 0 and 2 (ASCII case folds); row 3 is past the limit
  const auto refuse = [](int, const std::vector<Value>&) -> FormulaResult { return fail("no"); };
  // A failing aggregation leaves the pivot cell empty, whereas group_aggregates passes the failure
  // on.
  EXPECT_TRUE(pivot_cell_aggregate(fields, 0, refuse).is_empty());

  SheetCells cells;  // database headers in row 1 (A:B), criteria header and row in rows 5 and 6
  cells.set_value(1, 1, Value::str("Name"));
  cells.set_value(1, 2, Value::str("Qty"));
  cells.set_value(5, 1, Value::str("QTY"));
  cells.set_value(6, 1, Value::str(">5"));
  const auto headers = database_header_map(cells, 1, 1, 2);
  auto row = database_criteria_row(cells, 5, 6, 1, 2, headers);
  ASSERT_EQ(row.size(), 1u);
  // "QTY" finds the header "Qty" in column 2 whatever its case. The blank cells beside it in
  // column B add no criterion.
  EXPECT_EQ(row[0].first, 2u);
  EXPECT_TRUE(criterion_matches(Value::integer(6), row[0].second));
  cells.set_value(5, 1, Value::str("Price"));
  cells.set_value(6, 1, Value::str("*"));
  row = database_criteria_row(cells, 5, 6, 1, 2, headers);
  ASSERT_EQ(row.size(), 1u);
  // "Price" is no database header. Its criterion is kept as one that matches nothing, even with
  // the pattern "*", for leaving it out would let every record through.
  EXPECT_FALSE(criterion_matches(Value::str("anything"), row[0].second));
}

TEST(IterationHelpers, NumericAndMaskLoops) {
  // A date counts as true even with serial 0, and a text counts as true whatever it says.
  EXPECT_EQ(value_truthiness_mask(std::vector<Value>{Value::date(0), Value::integer(0), Value::str("FALSE")}),
            (std::vector<uint8_t>{1, 0, 1}));
  const std::vector<uint8_t> one = {1}, three = {1, 0, 1};
  // A mask of one element is repeated to the length 3. Mul then acts as a logical and, Add below
  // as a logical or whose 1+1 is stored as 1.
  EXPECT_EQ(combine_include_masks(one, three, FormulaBinaryOp::Mul, 3), (std::vector<uint8_t>{1, 0, 1}));
  EXPECT_EQ(combine_include_masks(one, three, FormulaBinaryOp::Add, 3), (std::vector<uint8_t>{1, 1, 1}));
  const std::vector<Value> left = {Value::integer(2)}, right = {Value::integer(1), Value::integer(2)};
  EXPECT_EQ(compare_elementwise(left, right, FormulaBinaryOp::Eq, 0, 2,
                                [](FormulaBinaryOp, const Value& a, const Value& b) { return formula_values_equal(a, b); }),
            (std::vector<uint8_t>{0, 1}));
  // Whole numbers reach both bounds.
  const auto whole = randarray_values(3, 1, 5, true, [] { return 0.9999999999; });
  // Five whole numbers share the unit interval, so a draw just below 1 has to give 5. Scaling by
  // the difference 5-1 = 4 and rounding down would stop at 4.
  for (const Value& v : whole) EXPECT_EQ(value_debug_text(v), "Integer(5)");
  EXPECT_EQ(value_debug_text(randarray_values(1, 1, 5, true, [] { return 0.0; })[0]), "Integer(1)");
  // The result keeps the Float kind when whole numbers are not asked for.
  EXPECT_TRUE(randarray_values(1, 1, 5, false, [] { return 0.5; })[0].is_float());
  const std::vector<double> x = {1, 2, 3, 4};  // two rows of width 2
  const std::vector<double> coefficients = {1, 0.5};
  const auto trend = trend_predictions(x, coefficients, 1.0, 0, 2);
  // Row 0 gives 1*1 + 2*0.5 + 1 = 3 and row 1 gives 3*1 + 4*0.5 + 1 = 6. Whole results come back
  // as Integer.
  EXPECT_EQ(value_debug_text(trend[0]), "Integer(3)");
  EXPECT_EQ(value_debug_text(trend[1]), "Integer(6)");
  EXPECT_TRUE(growth_predictions(x, coefficients, 0.0, 0, 1)[0].is_float());
  const std::vector<double> with_constant = {1, 0.5, 10};
  // The constant is the last coefficient, and only row 1 is computed: 3*1 + 4*0.5 + 10 = 15.
  EXPECT_EQ(linest_fitted_values(x, 2, with_constant, true, 1, 2), (std::vector<double>{15}));
  EXPECT_EQ(value_debug_text(numbers_to_values(std::vector<double>{2.0, 2.5})[0]), "Integer(2)");
}

TEST(ArrayHelpers, SelectionsFiltersAndElements) {
  const std::vector<Value> mixed = {Value(), Value::str(""), Value::error(ErrorCode::NA),
                                    Value::error(ErrorCode::DivZero), Value::integer(1)};
  EXPECT_EQ(tocol_ignore_filter(mixed, 0).size(), 5u);
  // 1 drops blanks, 2 drops errors and 3 drops both. The empty text is no blank, so it stays
  // beside the 1 in the last count.
  EXPECT_EQ(tocol_ignore_filter(mixed, 1).size(), 4u);
  EXPECT_EQ(tocol_ignore_filter(mixed, 2).size(), 3u);
  EXPECT_EQ(tocol_ignore_filter(mixed, 3).size(), 2u);
  EXPECT_TRUE(tocol_ignore_filter({Value(), Value::error(ErrorCode::NA)}, 3).empty());

  std::vector<ValueRow> rows = {{Value::integer(1)}, {Value::integer(2)}, {Value::integer(3)}};
  const size_t counts[] = {1, 2, 1};
  EXPECT_EQ(keep_distinct_rows(rows, counts, false).size(), 3u);
  // The counts run parallel to the rows. With the flag set, a row that occurred twice is dropped
  // altogether rather than kept once.
  const auto once = keep_distinct_rows(rows, counts, true);
  ASSERT_EQ(once.size(), 2u);
  EXPECT_EQ(value_debug_text(once[1][0]), "Integer(3)");
  std::vector<PivotGroup> groups(2);
  groups[1].key = {Value::str("k")};
  EXPECT_EQ(value_debug_text(pivot_group_keys(std::move(groups))[1][0]), "Str(\"k\")");

  SheetCells cells;
  auto vba = vba_array_new({{0, 1}, {0, 2}});
  ASSERT_TRUE(vba.has_value());
  cells.set_value(1, 1, Value::vba_array(std::move(*vba)));
  std::string failure;
  // The array has the bounds 0 to 1 and 0 to 2, hence 2 * 3 = 6 elements, and a cell holding it
  // counts as all of them.
  EXPECT_EQ(eval_arg_elements(*formula_parse_expr("=A1"), cells, failure)->size(), 6u);
  EXPECT_EQ(value_debug_text(eval_arg_elements(*formula_parse_expr("=NA()"), cells, failure)->at(0)), "Error(NA)");
  // A misused function becomes an error value among the elements. Only the size limit below gives
  // no list and fills in the failure text.
  EXPECT_EQ(value_debug_text(eval_arg_elements(*formula_parse_expr("=NOT()"), cells, failure)->at(0)), "Error(Value)");
  EXPECT_FALSE(eval_arg_elements(*formula_parse_expr("=SEQUENCE(5000, 5000)"), cells, failure).has_value());
  EXPECT_EQ(failure, "SEQUENCE: result too large (25000000 values; maximum is 16,777,216)");

  EXPECT_EQ(broadcast_values_to_len(Value::integer(7), 3)->size(), 3u);
  // Only a single value is stretched. Two values do not fit a length of 3.
  EXPECT_FALSE(broadcast_values_to_len(Value::array({Value::integer(1), Value::integer(2)}), 3).has_value());
  EXPECT_TRUE(broadcast_values_to_len(Value::array({}), 0)->empty());
  // Index 0 exists, but a list of 2 does not fit the length 3, so the pick is an error value.
  EXPECT_EQ(value_debug_text(pick_broadcast_element(std::vector<Value>{Value::integer(1), Value::integer(2)}, 3, 0)),
            "Error(Value)");
}

}  // namespace
}  // namespace vorpane
