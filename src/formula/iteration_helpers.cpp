/*
 * Turns cells, grids, masks and lambdas into the flat lists that formula functions work on. Grids
 * are row-major in one vector; parameters named first and last are inclusive, while pairs such as
 * r0 and r1 or i0 and i1 are half-open. Lambda steps share one path: the line or elements become
 * arguments, LambdaApplier runs the lambda, lambda_element_value reduces the answer to one value,
 * and collect_lambda_steps gathers the results. Masks can go from value_truthiness_mask through
 * combine_include_masks to mask_positions. For database criteria, database_header_map must run
 * first, as database_criteria_row looks its headers up there.
 */
#include "formula/iteration_helpers.h"

#include "formula/formula_eval.h"
#include "types/coercion.h"
#include "types/unicode.h"
#include "types/unicode_case.h"
#include "types/work_meter.h"
#include "workbook/sheet_cells.h"

#include <fmt/format.h>

namespace vorpane {
namespace {

// Widened to 64 bits before the 1 is added, so 0 to 4294967295 gives 4294967296 and not 0. A
// reversed range counts as 0 instead of wrapping.
uint64_t inclusive_count(uint32_t first, uint32_t last) { return last < first ? 0 : uint64_t{last} - first + 1; }

}  // namespace

// The words are views into text, so the caller must keep its bytes alive. word_start is npos
// between words, which makes runs of whitespace yield no empty words: " ab  c" gives "ab" and "c".
std::vector<std::string_view> collect_whitespace_words(std::string_view text) {
  std::vector<std::string_view> out;
  size_t word_start = std::string_view::npos;
  for (size_t pos = 0; pos < text.size();) {
    // Kept because utf8_next moves pos past the character: a word has to end before its whitespace
    // and begin at its own first byte.
    const size_t at = pos;
    const char32_t c = utf8_next(text, pos);
    if (is_unicode_whitespace(c)) {
      if (word_start != std::string_view::npos) out.push_back(text.substr(word_start, at - word_start));
      word_start = std::string_view::npos;
    } else if (word_start == std::string_view::npos) {
      word_start = at;
    }
  }
  // A word that runs to the end of the text has no whitespace after it to close it in the loop.
  if (word_start != std::string_view::npos) out.push_back(text.substr(word_start));
  return out;
}

// Lower-cases one character at a time and records, for each output byte, where its source
// character starts. Offsets found in the lowered text can differ from those in the input, since a
// mapping may change the byte length: a 2-byte character at offset 5 that lowers to 3 bytes adds
// 5, 5, 5.
LoweredText lower_with_positions(std::string_view text) {
  LoweredText out;
  out.text.reserve(text.size());
  out.input_position.reserve(text.size() + 1);
  char32_t mapped[3];
  for (size_t pos = 0; pos < text.size();) {
    const size_t at = pos;
    const char32_t c = utf8_next(text, pos);
    const size_t n = unicode_lower_char(c, mapped);
    const size_t before = out.text.size();
    for (size_t i = 0; i < n; ++i) append_utf8(out.text, mapped[i]);
    // Every byte of this character's lower-case form cuts at the character's start.
    out.input_position.insert(out.input_position.end(), out.text.size() - before, at);
  }
  // One extra entry for the end, so a match that reaches the end of the lowered text also maps
  // back to an input offset.
  out.input_position.push_back(text.size());
  return out;
}

// The positions are those in the full list, gaps included: a value, an empty and a value give
// positions 0 and 2. The list is taken by value so that its elements can be moved out.
std::vector<PositionedValue> positioned_non_empty_values(std::vector<Value> values) {
  std::vector<PositionedValue> out;
  out.reserve(values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    if (!values[i].is_empty()) out.push_back(PositionedValue{i, std::move(values[i])});
  }
  return out;
}

// Reads rows r0 up to but not including r1. With width 3 and column 1, rows 0 and 1 are elements 1
// and 4. Nothing is checked against the grid's size, so the caller must pass a column below width
// and rows that exist.
std::vector<Value> grid_column_values(std::span<const Value> grid, size_t width, size_t column, size_t r0,
                                      size_t r1) {
  std::vector<Value> out;
  out.reserve(r1 > r0 ? r1 - r0 : 0);
  for (size_t i = r0; i < r1; ++i) out.push_back(grid[i * width + column]);
  return out;
}

// Positions may repeat and come in any order, but each must lie within values. When work_must_stop
// says so the loop ends early, and the result is then shorter than positions.
std::vector<Value> values_at_positions(std::span<const Value> values, std::span<const size_t> positions) {
  std::vector<Value> out;
  out.reserve(positions.size());
  for (size_t i = 0; i < positions.size(); ++i) {
    // Millions of values read out of order (a sort's result) take a good part of a second.
    if ((i & 4095) == 0 && work_must_stop(4096 * kWorkUnitsPerCell)) [[unlikely]] break;
    out.push_back(values[positions[i]]);
  }
  return out;
}

// Each row must have more than k elements; the index is not checked.
std::vector<Value> row_elements_at(std::span<const ValueRow> rows, size_t k) {
  std::vector<Value> out;
  out.reserve(rows.size());
  for (const ValueRow& row : rows) out.push_back(row[k]);
  return out;
}

// The stop is tested before a row is copied, never inside one, so a result cut short still holds
// whole rows and its size stays a multiple of width.
std::vector<Value> grid_rows_at(std::span<const Value> grid, size_t width, std::span<const size_t> rows) {
  std::vector<Value> out;
  out.reserve(rows.size() * width);
  for (size_t i : rows) {
    if (work_must_stop(width * kWorkUnitsPerCell)) [[unlikely]] break;
    out.insert(out.end(), grid.begin() + i * width, grid.begin() + (i + 1) * width);
  }
  return out;
}

std::vector<Value> grid_sub_block(std::span<const Value> grid, size_t width, size_t i0, size_t i1, size_t j0,
                                  size_t j1) {
  std::vector<Value> out;
  // Besides answering an empty block, this keeps the unsigned differences in the reserve below
  // from wrapping to a huge size.
  if (i1 <= i0 || j1 <= j0) return out;
  out.reserve((i1 - i0) * (j1 - j0));
  for (size_t i = i0; i < i1; ++i) {
    for (size_t j = j0; j < j1; ++j) out.push_back(grid[i * width + j]);
  }
  return out;
}

// The i and j ranges are offsets from the base cell, not sheet coordinates: base_row 10 with i
// from 0 to 2 reads rows 10 and 11. The sums are made in 64 bits and then narrowed, so the caller
// must keep them within 32 bits.
std::vector<Value> rectangle_cell_values(const SheetCells& cells, uint32_t base_row, uint32_t base_col, uint64_t i0,
                                         uint64_t i1, uint64_t j0, uint64_t j1) {
  std::vector<Value> out;
  if (i1 <= i0 || j1 <= j0) return out;
  out.reserve((i1 - i0) * (j1 - j0));
  for (uint64_t i = i0; i < i1; ++i) {
    for (uint64_t j = j0; j < j1; ++j) {
      out.push_back(read_cell_value(cells, static_cast<uint32_t>(base_row + i), static_cast<uint32_t>(base_col + j)));
    }
  }
  return out;
}

std::vector<Value> column_cell_values(const SheetCells& cells, uint32_t col, uint32_t first_row, uint32_t last_row) {
  std::vector<Value> out;
  out.reserve(inclusive_count(first_row, last_row));
  // The counter is 64 bits wide because a 32-bit one could never pass a last_row of 4294967295,
  // and the loop would not end.
  for (uint64_t row = first_row; row <= last_row; ++row) out.push_back(read_cell_value(cells, static_cast<uint32_t>(row), col));
  return out;
}

std::vector<Value> row_cell_values(const SheetCells& cells, uint32_t row, uint32_t first_col, uint32_t last_col) {
  std::vector<Value> out;
  out.reserve(inclusive_count(first_col, last_col));
  for (uint64_t col = first_col; col <= last_col; ++col) out.push_back(read_cell_value(cells, row, static_cast<uint32_t>(col)));
  return out;
}

// One boolean per cell, row by row, telling whether the cell has a formula; the cell's value is
// not read.
std::vector<Value> cell_formula_flags(const SheetCells& cells, const CellRect& rect) {
  std::vector<Value> out;
  out.reserve(inclusive_count(rect.first_row, rect.last_row) * inclusive_count(rect.first_col, rect.last_col));
  for (uint64_t row = rect.first_row; row <= rect.last_row; ++row) {
    for (uint64_t col = rect.first_col; col <= rect.last_col; ++col) {
      out.push_back(Value::boolean(cells.has_formula(static_cast<uint32_t>(row), static_cast<uint32_t>(col))));
    }
  }
  return out;
}

std::vector<size_t> mask_positions(std::vector<uint8_t> mask) {
  std::vector<size_t> out;
  for (size_t i = 0; i < mask.size(); ++i) {
    if (mask[i] != 0) out.push_back(i);
  }
  return out;
}

// A step may contribute only one plain value. An array of one non-array element is unwrapped; an
// empty array, a longer one or a nested one becomes #CALC!. The size is tested first, so front()
// is not called on an empty array.
Value lambda_element_of(const Value& v) {
  if (!v.is_array()) return v;
  const auto& items = v.as_array();
  if (items.size() != 1 || items.front().is_array()) return Value::error(ErrorCode::Calc);
  return items.front();
}

FormulaResult lambda_element_value(FormulaResult applied) {
  if (!applied || !applied->is_array()) return applied;
  // The array is dropped here, as soon as the application returns it: only its one value, or
  // #CALC!, goes into the result being collected.
  return lambda_element_of(*applied);
}

// Step i hands the lambda the element at begin + i of every list, so each list must reach to end.
// The argument vector is refilled for each step instead of being built anew.
Result<std::vector<Value>> map_step(std::span<const ValueRow> lists, size_t begin, size_t end,
                                    const FormulaExpr& lambda, const SheetCells& cells) {
  LambdaApplier apply(lambda, cells);
  std::vector<LambdaArgument> args(lists.size());
  return collect_lambda_steps("MAP", end > begin ? end - begin : 0, [&](size_t i) {
    for (size_t a = 0; a < lists.size(); ++a) args[a] = lists[a][begin + i];
    return lambda_element_value(apply(args));
  });
}

namespace {

// One application per row (or column) of the rectangle as written, with that line's cells as one
// Array argument.
Result<std::vector<Value>> line_step(const SheetCells& cells, const CellRect& rect, const FormulaExpr& lambda,
                                     bool by_row) {
  LambdaApplier apply(lambda, cells);
  LambdaArgument arg[1];
  const uint64_t lines = by_row ? inclusive_count(rect.first_row, rect.last_row)
                                : inclusive_count(rect.first_col, rect.last_col);
  return collect_lambda_steps(by_row ? "BYROW" : "BYCOL", lines, [&](size_t i) {
    // A column goes as one column (ROWS of it counts its cells), a row as one row.
    if (by_row) {
      std::vector<Value> row = row_cell_values(cells, static_cast<uint32_t>(rect.first_row + i), rect.first_col,
                                               rect.last_col);
      // Read before the move below, which would leave row without a size to rely on.
      const size_t width = row.size();
      arg[0] = Value::array_grid(std::move(row), width);
    } else {
      arg[0] = Value::array_grid(
          column_cell_values(cells, static_cast<uint32_t>(rect.first_col + i), rect.first_row, rect.last_row), 1);
    }
    return lambda_element_value(apply(arg));
  });
}

// The grid's rows (or columns) in turn, each as an Array of its own layout.
Result<std::vector<Value>> grid_line_step(const ValueGrid& grid, const FormulaExpr& lambda, const SheetCells& cells,
                                          bool by_row) {
  LambdaApplier apply(lambda, cells);
  LambdaArgument arg[1];
  return collect_lambda_steps(by_row ? "BYROW" : "BYCOL", by_row ? grid.rows : grid.cols, [&](size_t i) {
    // Row i is the block from i to i + 1 with the grid's full width, and a column is laid out with
    // width 1. A grid of 2 rows and 3 columns gives BYCOL three arrays of 2 values.
    arg[0] = by_row ? Value::array_grid(grid_sub_block(grid.values, grid.cols, i, i + 1, 0, grid.cols), grid.cols)
                    : Value::array_grid(grid_column_values(grid.values, grid.cols, i, 0, grid.rows), 1);
    return lambda_element_value(apply(arg));
  });
}

}  // namespace

Result<std::vector<Value>> byrow_grid_step(const ValueGrid& grid, const FormulaExpr& lambda, const SheetCells& cells) {
  return grid_line_step(grid, lambda, cells, true);
}

Result<std::vector<Value>> bycol_grid_step(const ValueGrid& grid, const FormulaExpr& lambda, const SheetCells& cells) {
  return grid_line_step(grid, lambda, cells, false);
}

// Unlike byrow_grid_step, which slices values already held in a grid, this reads each row from the
// sheet when its step runs.
Result<std::vector<Value>> byrow_step(const SheetCells& cells, const CellRect& rect, const FormulaExpr& lambda) {
  return line_step(cells, rect, lambda, true);
}

Result<std::vector<Value>> bycol_step(const SheetCells& cells, const CellRect& rect, const FormulaExpr& lambda) {
  return line_step(cells, rect, lambda, false);
}

// Collects, in source order, the values of the rows whose fields equal both keys; an absent key
// sets no condition. Both key widths must be nonzero, as they divide the grid sizes. A row grid of
// 12 values at width 2 has 6 rows, a column grid of 5 at width 1 has 5, so 5 are scanned, or fewer
// under row_limit.
std::vector<Value> pivot_cell_values(const PivotFields& f) {
  const size_t row_count = std::min(f.row_grid.size() / f.row_width, f.col_grid.size() / f.col_width);
  const auto key_matches = [](std::span<const Value> fields, std::span<const Value> key) {
    if (fields.size() != key.size()) return false;
    for (size_t i = 0; i < key.size(); ++i) {
      if (!formula_values_equal(fields[i], key[i])) return false;
    }
    return true;
  };
  std::vector<Value> out;
  for (size_t j = 0; j < row_count && j < f.row_limit; ++j) {
    if (f.row_key && !key_matches(f.row_grid.subspan(j * f.row_width, f.row_width), *f.row_key)) continue;
    if (f.col_key && !key_matches(f.col_grid.subspan(j * f.col_width, f.col_width), *f.col_key)) continue;
    out.push_back(f.value_grid[j * f.value_width + f.value_column]);
  }
  return out;
}

std::vector<std::string> groupby_field_headers(size_t n) {
  std::vector<std::string> out;
  out.reserve(n);
  for (size_t i = 1; i <= n; ++i) out.push_back(fmt::format("Field{}", i));
  return out;
}

// A lone value column is headed "Value" without a number; two give "Value1" and "Value2".
std::vector<std::string> groupby_value_headers(size_t n) {
  if (n == 1) return {"Value"};
  std::vector<std::string> out;
  out.reserve(n);
  for (size_t i = 1; i <= n; ++i) out.push_back(fmt::format("Value{}", i));
  return out;
}

// The zero-based function index f comes first and the column second: n = 2, m = 3, f = 1 gives
// "Value2-1" and "Value2-2". Plain "Value" needs both a single column and a single function.
std::vector<std::string> groupby_function_value_headers(size_t n, size_t m, size_t f) {
  std::vector<std::string> out;
  out.reserve(n);
  for (size_t column = 1; column <= n; ++column) {
    out.push_back(n == 1 && m == 1 ? std::string("Value") : fmt::format("Value{}-{}", f + 1, column));
  }
  return out;
}

// Keys are lower-cased header texts, so lookups ignore case; the values are sheet columns, not
// offsets from first_col. When a header occurs twice, the rightmost column wins.
FlatMap<std::string, uint32_t> database_header_map(const SheetCells& cells, uint32_t header_row,
                                                               uint32_t first_col, uint32_t last_col) {
  FlatMap<std::string, uint32_t> out;
  for (uint64_t col = first_col; col <= last_col; ++col) {
    const auto c = static_cast<uint32_t>(col);
    out.insert_or_assign(unicode_to_lower(formula_value_to_text(read_cell_value(cells, header_row, c))), c);
  }
  return out;
}

// Pairs each criterion with the sheet column its header names. An empty criterion cell, or one
// under an empty header, adds no condition, so a wholly blank row returns an empty list.
std::vector<std::pair<uint32_t, Criterion>> database_criteria_row(
    const SheetCells& cells, uint32_t criteria_header_row, uint32_t criteria_row, uint32_t first_col,
    uint32_t last_col, const FlatMap<std::string, uint32_t>& header_map) {
  std::vector<std::pair<uint32_t, Criterion>> out;
  for (uint64_t col = first_col; col <= last_col; ++col) {
    const auto c = static_cast<uint32_t>(col);
    const Value criterion = read_cell_value(cells, criteria_row, c);
    if (criterion.is_empty()) continue;
    const std::string header =
        unicode_to_lower(formula_value_to_text(read_cell_value(cells, criteria_header_row, c)));
    if (header.empty()) continue;
    const auto found = header_map.find(header);
    if (found == header_map.end()) {
      // An unknown header must not simply be dropped, as that would loosen the row. Instead a
      // "greater than NaN" test, false for any number, is returned alone in place of the
      // conditions gathered so far; column 0 is only a filler.
      Criterion never;
      never.kind = Criterion::Kind::Compare;
      never.op = CriterionOp::Gt;
      never.threshold = std::nan("");
      return {{0, std::move(never)}};
    }
    out.emplace_back(found->second, parse_database_criterion(criterion));
  }
  return out;
}

std::vector<Value> numbers_to_values(std::span<const double> numbers) {
  std::vector<Value> out;
  out.reserve(numbers.size());
  for (double x : numbers) out.push_back(formula_number_value(x));
  return out;
}

namespace {

// Multiplies column k of the row by coefficient k. The width is passed separately because
// linest_fitted_values has coefficients that can hold an intercept after the slopes.
double row_dot(std::span<const double> x_grid, std::span<const double> coefficients, size_t width, size_t row) {
  double dot = 0.0;
  for (size_t k = 0; k < width; ++k) dot += x_grid[row * width + k] * coefficients[k];
  return dot;
}

}  // namespace

// The number of coefficients doubles as the row width of x_grid, so the intercept must not be
// among them. Coefficients 2 and 3, intercept 1 and a row of 4 and 5 give 1 + 8 + 15 = 24.
std::vector<Value> trend_predictions(std::span<const double> x_grid, std::span<const double> coefficients,
                                     double intercept, size_t r0, size_t r1) {
  std::vector<Value> out;
  out.reserve(r1 > r0 ? r1 - r0 : 0);
  for (size_t i = r0; i < r1; ++i) {
    out.push_back(formula_number_value(intercept + row_dot(x_grid, coefficients, coefficients.size(), i)));
  }
  return out;
}

// The sum is taken on the logarithmic scale and then raised with exp, so the intercept acts as a
// factor of exp(intercept) and must not be exponentiated beforehand.
std::vector<Value> growth_predictions(std::span<const double> x_grid, std::span<const double> coefficients,
                                      double intercept, size_t r0, size_t r1) {
  std::vector<Value> out;
  out.reserve(r1 > r0 ? r1 - r0 : 0);
  for (size_t i = r0; i < r1; ++i) {
    out.push_back(formula_number_value(std::exp(row_dot(x_grid, coefficients, coefficients.size(), i) + intercept)));
  }
  return out;
}

// With constant set, coefficients needs c + 1 entries, the intercept last: 2, 3, 1 with c = 2 and
// a row of 4 and 5 give 24. Without it the answer is 23 and entry c is not read.
std::vector<double> linest_fitted_values(std::span<const double> x_grid, size_t c, std::span<const double> coefficients,
                                         bool constant, size_t r0, size_t r1) {
  std::vector<double> out;
  out.reserve(r1 > r0 ? r1 - r0 : 0);
  for (size_t i = r0; i < r1; ++i) {
    const double fitted = row_dot(x_grid, coefficients, c, i);
    out.push_back(constant ? fitted + coefficients[c] : fitted);
  }
  return out;
}

// Bytes rather than vector<bool>, whose packed bits could not be passed on as a span of uint8_t.
std::vector<uint8_t> value_truthiness_mask(std::span<const Value> values) {
  std::vector<uint8_t> out;
  out.reserve(values.size());
  for (const Value& v : values) out.push_back(formula_value_is_truthy(v) ? 1 : 0);
  return out;
}

// Mul keeps a position only when both masks do; any other operator acts as "or". A mask of one
// element applies to every position, so 1 with 1, 0, 1 under Mul gives 1, 0, 1. A mask of another
// size must have at least length elements.
std::vector<uint8_t> combine_include_masks(std::span<const uint8_t> left, std::span<const uint8_t> right,
                                           FormulaBinaryOp op, size_t length) {
  std::vector<uint8_t> out;
  out.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    const bool l = (left.size() == 1 ? left[0] : left[i]) != 0;
    const bool r = (right.size() == 1 ? right[0] : right[i]) != 0;
    out.push_back((op == FormulaBinaryOp::Mul ? (l && r) : (l || r)) ? 1 : 0);
  }
  return out;
}

}  // namespace vorpane
