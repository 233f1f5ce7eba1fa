// The per-element loops that worksheet functions share: over lists, row-major grids, rectangles of
// cells, rows of a table and groups of rows. Each has a fixed visiting order. Where the work of one
// element belongs to a function family (the text of an ARRAYTOTEXT item, finding a TEXTSPLIT
// delimiter, a group aggregation, comparing for FILTER, drawing a random number), the loop takes
// that step as a callable, so the family plugs in its own.
//
// Collecting loops follow one protocol: each step gives a value or a failure message; values are
// appended in visiting order; the first message ends the loop and is its result.
//
// A grid is a row-major value list of a fixed width w: element (i, j) is at i * w + j. Positions
// and ranges handed in lie inside the lists they index; callers check their shapes first.
#pragma once

#include "formula/array_helpers.h"
#include "formula/criteria.h"
#include "formula/formula_ast.h"
#include "formula/formula_result.h"
#include "formula/formula_scopes.h"
#include "formula/functions/array.h"
#include "formula/result_shapes.h"
#include "types/address.h"
#include "types/value.h"

#include "types/flat_map.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorpane {

class SheetCells;

// Runs step(i) for i in [0, count) by the collecting protocol.
template <class Step>
Result<std::vector<Value>> collect_steps(size_t count, Step&& step) {
  std::vector<Value> out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    FormulaResult v = step(i);
    if (!v) return fail(std::move(v.error()));
    out.push_back(std::move(*v));
  }
  return out;
}

// collect_steps for the applications of a LAMBDA helper: what the applications leave in the result
// (texts, arrays) counts as the memory of an element-by-element result does (ArrayResultMemory),
// so that MAP or MAKEARRAY building long texts stops at that bound with "{name}: result texts too
// large (...)" rather than when memory runs out.
template <class Step>
Result<std::vector<Value>> collect_lambda_steps(std::string_view name, size_t count, Step&& step) {
  const ArrayResultMemory memory;
  return collect_steps(count, [&](size_t i) -> FormulaResult {
    FormulaResult v = step(i);
    if (v && memory.too_large()) [[unlikely]] return fail(memory.message(name));
    return v;
  });
}

// ---- Text loops

// The maximal runs of characters without the White_Space property, in order.
std::vector<std::string_view> collect_whitespace_words(std::string_view text);

// Each value through `item(value, strict)` (ARRAYTOTEXT's own item text), in order.
template <class ItemFn>
std::vector<std::string> array_to_text_items(std::span<const Value> values, bool strict, ItemFn&& item) {
  std::vector<std::string> out;
  out.reserve(values.size());
  for (const Value& v : values) out.push_back(item(v, strict));
  return out;
}

// A text's full Unicode lower-case copy with, for every byte position of the copy, the position in
// the input that it cuts at: the start of the input character whose lower-case form covers it, or
// the input's end. Cuts found in the copy so land on character boundaries of the input whatever
// the byte lengths of the lower-case forms.
struct LoweredText {
  std::string text;
  std::vector<size_t> input_position;  // text.size() + 1 entries
};
LoweredText lower_with_positions(std::string_view text);

// (byte position, byte length) of a delimiter's first occurrence at or after a start.
using DelimiterHit = std::optional<std::pair<size_t, size_t>>;

// TEXTSPLIT's cutting: each text cut at the earliest delimiter occurrence from the current
// position (a longer delimiter wins a tie in position, then the earlier one in the list), found by
// `find(searched_text, start, delimiter, ignore_case)`; with `ignore_case` the search runs in the
// lower-case copy and the cuts are made in the input. Empty pieces are left out with
// `ignore_empty`. An empty delimiter never cuts (it would match without advancing).
template <class FindFn>
std::vector<std::vector<std::string>> textsplit_split_texts(std::span<const std::string> texts,
                                                            std::span<const std::string> delimiters,
                                                            bool ignore_case, bool ignore_empty, FindFn&& find) {
  std::vector<std::vector<std::string>> out;
  out.reserve(texts.size());
  for (const std::string& text : texts) {
    LoweredText lowered;
    if (ignore_case) lowered = lower_with_positions(text);
    const std::string_view searched = ignore_case ? std::string_view(lowered.text) : std::string_view(text);
    const auto cut = [&](size_t p) { return ignore_case ? lowered.input_position[p] : p; };
    std::vector<std::string> pieces;
    const auto append = [&](size_t from, size_t to) {
      const size_t a = cut(from);
      const size_t b = std::max(a, cut(to));
      if (b > a || !ignore_empty) pieces.emplace_back(text.substr(a, b - a));
    };
    // Each delimiter's next hit is kept until the scan passes it (a hit at or after the position
    // is still the first one there), so the text is searched a bounded number of times per
    // delimiter instead of once per piece.
    std::vector<DelimiterHit> next(delimiters.size());
    std::vector<bool> exhausted(delimiters.size(), false);
    size_t pos = 0;
    while (pos <= searched.size()) {
      bool found = false;
      size_t best_at = 0;
      size_t best_length = 0;
      for (size_t d = 0; d < delimiters.size(); ++d) {
        const std::string& delimiter = delimiters[d];
        if (delimiter.empty() || exhausted[d]) continue;
        if (!next[d] || next[d]->first < pos) {
          next[d] = find(searched, pos, std::string_view(delimiter), ignore_case);
          if (!next[d] || next[d]->second == 0) {
            exhausted[d] = true;
            continue;
          }
        }
        const auto [at, length] = *next[d];
        if (!found || at < best_at || (at == best_at && length > best_length)) {
          found = true;
          best_at = at;
          best_length = length;
        }
      }
      if (!found) break;
      append(pos, best_at);
      pos = best_at + best_length;
    }
    append(std::min(pos, searched.size()), searched.size());
    out.push_back(std::move(pieces));
  }
  return out;
}

// ---- List, grid and rectangle readers

// (position, value) for every value that is not Empty; positions are those of the input.
std::vector<PositionedValue> positioned_non_empty_values(std::vector<Value> values);
// Elements (i, column) for i in [r0, r1).
std::vector<Value> grid_column_values(std::span<const Value> grid, size_t width, size_t column, size_t r0, size_t r1);
// The values at the positions, in the order of the positions. Charged to the thread's work meter
// as cell reads (so is grid_rows_at): once the meter stops the work the copy ends early, and the
// worksheet function that asked for it fails with the stop, so a short list is never seen.
std::vector<Value> values_at_positions(std::span<const Value> values, std::span<const size_t> positions);
// The k-th value of every row, in row order.
std::vector<Value> row_elements_at(std::span<const ValueRow> rows, size_t k);
// The listed rows' elements in turn, each row left to right.
std::vector<Value> grid_rows_at(std::span<const Value> grid, size_t width, std::span<const size_t> rows);
// Elements (i, j) for i in [i0, i1), j in [j0, j1), row by row.
std::vector<Value> grid_sub_block(std::span<const Value> grid, size_t width, size_t i0, size_t i1, size_t j0,
                                  size_t j1);
// Cells (base_row + i, base_col + j) for i in [i0, i1), j in [j0, j1), row by row.
std::vector<Value> rectangle_cell_values(const SheetCells& cells, uint32_t base_row, uint32_t base_col, uint64_t i0,
                                         uint64_t i1, uint64_t j0, uint64_t j1);
// A column's cells from first_row down to last_row (inclusive; none when last_row < first_row).
std::vector<Value> column_cell_values(const SheetCells& cells, uint32_t col, uint32_t first_row, uint32_t last_row);
// A row's cells from first_col to last_col (inclusive; none when last_col < first_col).
std::vector<Value> row_cell_values(const SheetCells& cells, uint32_t row, uint32_t first_col, uint32_t last_col);
// One Boolean per cell of the rectangle, row by row: TRUE where the cell holds formula text. A
// rectangle whose last row or column is below its first has no cells.
std::vector<Value> cell_formula_flags(const SheetCells& cells, const CellRect& rect);

// The first cell of the rectangle, row by row, for which `cell_text_equals(cells, row, col, text)`
// holds.
template <class TextEquals>
std::optional<std::pair<uint32_t, uint32_t>> find_cell_with_text(const SheetCells& cells, const CellRect& rect,
                                                                 std::string_view text,
                                                                 TextEquals&& cell_text_equals) {
  for (uint64_t row = rect.first_row; row <= rect.last_row; ++row) {
    for (uint64_t col = rect.first_col; col <= rect.last_col; ++col) {
      const auto r = static_cast<uint32_t>(row);
      const auto c = static_cast<uint32_t>(col);
      if (cell_text_equals(cells, r, c, text)) return std::pair{r, c};
    }
  }
  return std::nullopt;
}

// The positions of the non-zero bytes, in order.
std::vector<size_t> mask_positions(std::vector<uint8_t> mask);

// ---- LAMBDA application loops

// An application's result where one value is wanted (an element of MAP, SCAN or MAKEARRAY, a row
// of BYROW, a column of BYCOL): an array of one element is that element, an array of several
// #CALC!, anything else (a failure included) itself.
FormulaResult lambda_element_value(FormulaResult applied);
// The same for a value that stays where it is (SCAN's accumulator, which goes on as it is): only
// the one value, or #CALC!, is copied, never the array.
Value lambda_element_of(const Value& v);

// For each k in [begin, end): the LAMBDA applied to the k-th element of each list, in list order.
Result<std::vector<Value>> map_step(std::span<const ValueRow> lists, size_t begin, size_t end,
                                    const FormulaExpr& lambda, const SheetCells& cells);
// For each row of the rectangle as written (first to last, none when the last is above the first):
// the LAMBDA applied to that row's cells from the first to the last column as one Array.
Result<std::vector<Value>> byrow_step(const SheetCells& cells, const CellRect& rect, const FormulaExpr& lambda);
// For each column likewise, with the column's cells from the first to the last row.
Result<std::vector<Value>> bycol_step(const SheetCells& cells, const CellRect& rect, const FormulaExpr& lambda);
// The same over a grid of values (a computed array, a LET name): each row, or each column, as one
// Array laid out as it stands in the grid.
Result<std::vector<Value>> byrow_grid_step(const ValueGrid& grid, const FormulaExpr& lambda, const SheetCells& cells);
Result<std::vector<Value>> bycol_grid_step(const ValueGrid& grid, const FormulaExpr& lambda, const SheetCells& cells);

// ---- Grouping and aggregation loops (GROUPBY, PIVOTBY, the database functions)

// One value per group: apply(aggregation, group values, parameter).
template <class Agg, class Param, class Apply>
Result<std::vector<Value>> group_aggregates(const Agg& aggregation, std::span<const ValueRow> groups,
                                            const Param& param, Apply&& apply) {
  return collect_steps(groups.size(), [&](size_t i) -> FormulaResult { return apply(aggregation, groups[i], param); });
}

// One group_aggregates list per aggregation, in order; the first message stops.
template <class Agg, class Param, class Apply>
Result<std::vector<ValueRow>> group_aggregates_per_function(std::span<const Agg> aggregations,
                                                            std::span<const ValueRow> groups, const Param& param,
                                                            Apply&& apply) {
  std::vector<ValueRow> out;
  out.reserve(aggregations.size());
  for (const Agg& aggregation : aggregations) {
    auto values = group_aggregates(aggregation, groups, param, apply);
    if (!values) return fail(std::move(values.error()));
    out.push_back(std::move(*values));
  }
  return out;
}

// For each value column k in [k0, k1): apply(aggregation, the k-th element of each of the group's
// rows, header k - k0 (Empty when there is none)).
template <class Agg, class Apply>
Result<std::vector<Value>> group_value_column_aggregates(std::span<const ValueRow> rows, size_t k0, size_t k1,
                                                         std::span<const Value> headers, const Agg& aggregation,
                                                         Apply&& apply) {
  const Value no_header;
  return collect_steps(k1 > k0 ? k1 - k0 : 0, [&](size_t i) -> FormulaResult {
    return apply(aggregation, row_elements_at(rows, k0 + i), i < headers.size() ? headers[i] : no_header);
  });
}

// Element (j, value_column) of the value grid for every data row j for which
// matches(wanted_row_key, wanted_col_key, row_keys[j], col_keys[j], j) holds, in row order.
template <class Matches>
std::vector<Value> group_key_values(std::span<const ValueRow> row_keys, std::span<const ValueRow> col_keys,
                                    std::span<const Value> wanted_row_key, std::span<const Value> wanted_col_key,
                                    std::span<const Value> value_grid, size_t width, size_t value_column,
                                    Matches&& matches) {
  std::vector<Value> out;
  const size_t rows = std::min(row_keys.size(), col_keys.size());
  for (size_t j = 0; j < rows; ++j) {
    if (matches(wanted_row_key, wanted_col_key, std::span<const Value>(row_keys[j]),
                std::span<const Value>(col_keys[j]), j)) {
      out.push_back(value_grid[j * width + value_column]);
    }
  }
  return out;
}

// PIVOTBY's cell: the row-field grid (width wr) and the column-field grid (width wc) paired row by
// row up to the shorter; a row matches when its row fields equal the wanted row key element by
// element (when one is wanted), its column fields the wanted column key likewise, and its index is
// below the limit; the value-grid element (j, value_column) of every matching row.
struct PivotFields {
  std::span<const Value> row_grid;
  size_t row_width = 1;
  std::span<const Value> col_grid;
  size_t col_width = 1;
  std::optional<std::span<const Value>> row_key;
  std::optional<std::span<const Value>> col_key;
  size_t row_limit = 0;
  std::span<const Value> value_grid;
  size_t value_width = 1;
  size_t value_column = 0;
};
std::vector<Value> pivot_cell_values(const PivotFields& fields);
// apply(aggregation, pivot_cell_values) with a message turned into an Empty cell.
template <class Agg, class Apply>
Value pivot_cell_aggregate(const PivotFields& fields, const Agg& aggregation, Apply&& apply) {
  FormulaResult v = apply(aggregation, pivot_cell_values(fields));
  return v ? std::move(*v) : Value();
}

// "Field1" .. "Field{n}".
std::vector<std::string> groupby_field_headers(size_t n);
// "Value" for one value column, else "Value1" .. "Value{n}".
std::vector<std::string> groupby_value_headers(size_t n);
// For aggregation f (0-based) of m over n value columns: "Value" per column when n and m are both
// 1, else "Value{f+1}-{column}".
std::vector<std::string> groupby_function_value_headers(size_t n, size_t m, size_t f);

// Lower-cased text of each header cell of the row to its column; a later duplicate wins.
FlatMap<std::string, uint32_t> database_header_map(const SheetCells& cells, uint32_t header_row,
                                                               uint32_t first_col, uint32_t last_col);
// The (database column, criterion) pairs of one criteria row. A criteria header that names no
// database column turns the whole row into one criterion that nothing satisfies.
std::vector<std::pair<uint32_t, Criterion>> database_criteria_row(
    const SheetCells& cells, uint32_t criteria_header_row, uint32_t criteria_row, uint32_t first_col,
    uint32_t last_col, const FlatMap<std::string, uint32_t>& header_map);

// ---- Numeric and mask loops

// Each float by the number rule.
std::vector<Value> numbers_to_values(std::span<const double> numbers);

// count values minimum + u * (maximum - minimum), u in [0, 1) from `unit()`; with `whole` the
// whole numbers from minimum to maximum, both drawn alike (minimum + floor(u * (maximum - minimum
// + 1))), as Integer when finite and within 64 bits (saturating), else Float.
template <class Unit>
std::vector<Value> randarray_values(size_t count, double minimum, double maximum, bool whole, Unit&& unit) {
  std::vector<Value> out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    if (!whole) {
      out.push_back(Value::number(minimum + unit() * (maximum - minimum)));
      continue;
    }
    const double f = std::min(std::floor(minimum + unit() * (maximum - minimum + 1)), maximum);
    constexpr double kTwoTo63 = 9223372036854775808.0;
    if (!std::isfinite(f) || std::fabs(f) > kTwoTo63) {
      out.push_back(Value::number(f));
    } else if (f >= kTwoTo63) {
      out.push_back(Value::integer(INT64_MAX));
    } else {
      out.push_back(Value::integer(static_cast<int64_t>(f)));
    }
  }
  return out;
}

// For rows i in [r0, r1) of the x grid (width = coefficients.size()): intercept + the dot product
// (TREND), or e to that power (GROWTH), by the number rule.
std::vector<Value> trend_predictions(std::span<const double> x_grid, std::span<const double> coefficients,
                                     double intercept, size_t r0, size_t r1);
std::vector<Value> growth_predictions(std::span<const double> x_grid, std::span<const double> coefficients,
                                      double intercept, size_t r0, size_t r1);
// For rows i in [r0, r1) of the x grid (width c): the dot product with the first c coefficients,
// plus coefficient c when `constant` is set.
std::vector<double> linest_fitted_values(std::span<const double> x_grid, size_t c, std::span<const double> coefficients,
                                         bool constant, size_t r0, size_t r1);

// Truthiness of each value, as FILTER's include argument reads it.
std::vector<uint8_t> value_truthiness_mask(std::span<const Value> values);
// Position by position over `length` positions (a one-entry mask repeats): AND for the * of FILTER
// conditions, OR for any other operator.
std::vector<uint8_t> combine_include_masks(std::span<const uint8_t> left, std::span<const uint8_t> right,
                                           FormulaBinaryOp op, size_t length);
// compare(op, left, right) for each position in [begin, end), a one-element side repeating.
template <class Compare>
std::vector<uint8_t> compare_elementwise(std::span<const Value> left, std::span<const Value> right,
                                         FormulaBinaryOp op, size_t begin, size_t end, Compare&& compare) {
  std::vector<uint8_t> out;
  out.reserve(end > begin ? end - begin : 0);
  for (size_t i = begin; i < end; ++i) {
    const Value& l = left.size() == 1 ? left[0] : left[i];
    const Value& r = right.size() == 1 ? right[0] : right[i];
    out.push_back(compare(op, l, r) ? 1 : 0);
  }
  return out;
}

}  // namespace vorpane
