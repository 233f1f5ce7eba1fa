// INDEX, CHOOSE and the reference information functions ROW, ROWS, COLUMN, COLUMNS, AREAS,
// ADDRESS, FORMULATEXT and HYPERLINK. Several of them look at the argument's syntax node (cell or
// range) instead of evaluating it; ROW() and COLUMN() read the cell whose formula is evaluated.
#include "formula/arg_collect.h"
#include "formula/formula_cell_place.h"
#include "formula/formula_cells.h"
#include "formula/formula_eval.h"
#include "formula/formula_failure.h"
#include "formula/functions/families.h"
#include "formula/functions/function_values.h"
#include "formula/functions/lookup_reference.h"
#include "formula/result_shapes.h"
#include "formula/sheet_bands.h"
#include "formula/sheet_name_quote.h"
#include "types/address.h"
#include "types/ascii.h"
#include "types/coercion.h"
#include "workbook/sheet_cells.h"

#include <cmath>
#include <limits>
#include <optional>

namespace vorpane {
namespace {

constexpr char kMsgIndexArity[] = "INDEX requires 2 to 4 arguments";
constexpr char kMsgChooseArity[] = "CHOOSE requires at least 2 arguments";
constexpr char kMsgRowsArity[] = "ROWS requires 1 argument";
constexpr char kMsgColumnsArity[] = "COLUMNS requires 1 argument";
constexpr char kMsgAreasArity[] = "AREAS requires 1 argument";
constexpr char kMsgAddressArity[] = "ADDRESS requires at least 2 arguments";
constexpr char kMsgFormulaTextArity[] = "FORMULATEXT requires 1 argument";
constexpr char kMsgHyperlinkArity[] = "HYPERLINK requires 1 or 2 arguments";

// A position argument of INDEX as the reference road reads it (index_position_arg): an error value
// is passed on as its code, an array (several positions) is #VALUE!, and a text that is no number
// fails as a text read as a number does.
std::expected<int64_t, FormulaResult> index_value_position(const FormulaExpr& expr, const SheetCells& cells) {
  auto position = index_position_arg(expr, cells);
  if (!position) {
    if (auto code = parse_error_literal(position.error())) return std::unexpected(Value::error(*code));
    return std::unexpected(FormulaResult(fail(std::move(position.error()))));
  }
  if (!*position) return std::unexpected(Value::error(ErrorCode::Value));
  return **position;
}

FormulaResult fn_index(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  const FormulaExpr& source = args[0];
  const bool reference = source.is(FormulaExprKind::Range);
  uint64_t rows = 0;
  uint64_t cols = 0;
  RangeRect rect{};
  std::vector<Value> values;
  if (reference) {
    // Corners in either order name the same rectangle, as every range read does.
    rect = range_rect(source);
    rows = rect.rows();
    cols = rect.cols();
  } else {
    auto grid = read_value_grid(source, cells, false);
    if (!grid) return fail(std::move(grid.error()));
    values = std::move(grid->values);
    rows = grid->rows;
    cols = grid->cols;
  }
  auto row = index_value_position(args[1], cells);
  if (!row) return std::move(row.error());
  int64_t col = 1;
  if (args.size() == 2 && rows == 1 && cols > 1) {
    // The single index into one row counts along the row.
    col = *row;
    row = 1;
  } else if (args.size() >= 3) {
    auto c = index_value_position(args[2], cells);
    if (!c) return std::move(c.error());
    col = *c;
  }
  if (args.size() >= 4) {
    auto area = index_value_position(args[3], cells);
    if (!area) return std::move(area.error());
    if (*area != 1) return Value::error(ErrorCode::Ref);
  }
  if (*row < 0 || col < 0) return Value::error(ErrorCode::Value);
  if (static_cast<uint64_t>(*row) > rows || static_cast<uint64_t>(col) > cols) return Value::error(ErrorCode::Ref);

  // The value at 0-based (r, c); an array position beyond the values produced is #REF!.
  const auto at = [&](uint64_t r, uint64_t c) -> std::optional<Value> {
    if (reference) {
      return read_cell_value(cells, static_cast<uint32_t>(rect.first_row + r), static_cast<uint32_t>(rect.first_col + c));
    }
    const uint64_t flat = r * cols + c;
    if (flat >= values.size()) return std::nullopt;
    return values[flat];
  };
  if (*row >= 1 && col >= 1) {
    auto v = at(static_cast<uint64_t>(*row) - 1, static_cast<uint64_t>(col) - 1);
    if (!v) return Value::error(ErrorCode::Ref);
    return std::move(*v);
  }
  const uint64_t r0 = *row == 0 ? 0 : static_cast<uint64_t>(*row) - 1;
  const uint64_t r1 = *row == 0 ? rows : r0 + 1;
  const uint64_t c0 = col == 0 ? 0 : static_cast<uint64_t>(col) - 1;
  const uint64_t c1 = col == 0 ? cols : c0 + 1;
  const uint64_t count = (r1 - r0) * (c1 - c0);
  if (count > kMaxRangeArgumentCells) return fail(range_too_large_message(count));
  std::vector<Value> out;
  out.reserve(count);
  for (uint64_t r = r0; r < r1; ++r) {
    for (uint64_t c = c0; c < c1; ++c) {
      auto v = at(r, c);
      if (!v) return Value::error(ErrorCode::Ref);
      out.push_back(std::move(*v));
    }
  }
  return Value::array_grid(std::move(out), static_cast<size_t>(c1 - c0));
}

// The argument position an index value chooses (1 the first value argument), its fraction dropped
// (CHOOSE(1.9, ...) takes the first); nothing when it chooses no argument.
std::optional<size_t> choose_position(double x, size_t arg_count) {
  x = std::trunc(x);
  if (!std::isfinite(x) || x < 1 || x >= static_cast<double>(arg_count)) return std::nullopt;
  return static_cast<size_t>(x);
}

// The value argument chosen by an index value.
FormulaResult choose_select_argument(const Value& index, FormulaArgs args, const SheetCells& cells) {
  auto x = formula_value_to_number(index);
  if (!x) return fail(std::move(x.error()));
  const auto position = choose_position(*x, args.size());
  if (!position) return Value::error(ErrorCode::Value);
  const FormulaExpr& chosen = args[*position];
  if (chosen.is(FormulaExprKind::Range)) {
    auto values = eval_arg_values(chosen, cells);
    if (!values) return fail(std::move(values.error()));
    return Value::array_grid(std::move(*values), static_cast<size_t>(range_rect(chosen).cols()));
  }
  return eval_formula_expr(chosen, cells);
}

FormulaResult fn_choose(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto index = eval_formula_expr(args[0], cells);
  if (!index) return index;
  if (!index->is_array() && !index->is_vba_array()) return choose_select_argument(*index, args, cells);
  const std::vector<Value> indexes = index->is_array() ? index->take_array() : index->take_vba_array().elements;
  std::vector<Value> out;
  for (const Value& i : indexes) {
    auto x = formula_value_to_number(i);
    if (!x) return fail(std::move(x.error()));
    if (!choose_position(*x, args.size())) return Value::error(ErrorCode::Value);
    auto chosen = choose_select_argument(i, args, cells);
    if (!chosen) return chosen;
    if (chosen->is_array() || chosen->is_vba_array()) {
      std::vector<Value> items = chosen->is_array() ? chosen->take_array() : chosen->take_vba_array().elements;
      out.insert(out.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
    } else {
      out.push_back(std::move(*chosen));
    }
  }
  return Value::array(std::move(out));
}

// ROW (selector flag clear) and COLUMN (flag set).
// Without an argument, the formula's own cell (1 when it is evaluated outside any cell). A
// reference lowered into a workbook's combined view keeps its sheet row within its band.
FormulaResult fn_row_column(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  if (args.empty()) {
    const FormulaCellPlace own = current_formula_cell();
    if (own.row == 0) return Value::integer(1);
    return Value::integer(selector.flag ? own.col : own.row);
  }
  // The reference as written, or the one OFFSET, INDIRECT, INDEX or CHOOSE gives: a range of
  // several rows (ROW) or columns (COLUMN) gives each one's number, down a column or along a row.
  const FormulaExpr& ref = args[0];
  auto reference = formula_reference(ref, cells);
  if (!reference) {
    if (auto code = parse_error_literal(reference.error())) return Value::error(*code);
    return fail(std::move(reference.error()));
  }
  if (*reference) {
    const CellRect& rect = (*reference)->rect;
    const uint32_t first = selector.flag ? rect.first_col : sheet_row_of(rect.first_row);
    const uint64_t count = selector.flag ? uint64_t{rect.last_col} - rect.first_col + 1
                                         : uint64_t{rect.last_row} - rect.first_row + 1;
    if (count == 1) return Value::integer(first);
    std::vector<Value> numbers;
    numbers.reserve(count);
    for (uint64_t i = 0; i < count; ++i) numbers.push_back(Value::integer(static_cast<int64_t>(first + i)));
    return Value::array_grid(std::move(numbers), selector.flag ? static_cast<size_t>(count) : 1);
  }
  auto v = eval_formula_expr(ref, cells);
  if (!v || v->is_error()) return v;
  return Value::integer(1);
}

// ROWS (selector flag clear) and COLUMNS (flag set), from the argument's shape alone.
FormulaResult fn_rows_columns(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  auto shape = array_call_shape(args[0], cells);
  if (!shape) return fail(std::move(shape.error()));
  if (!*shape) {
    // One value: one row and one column, unless it is an error (a name nothing defines, a deleted
    // reference), which is the answer.
    auto value = eval_formula_expr(args[0], cells);
    if (!value) return value;
    if (value->is_error()) return value;
    return Value::integer(1);
  }
  return Value::integer(selector.flag ? (*shape)->cols : (*shape)->rows);
}

FormulaResult fn_areas(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  if (formula_gives_reference(args[0], cells)) return Value::integer(1);
  return Value::error(ErrorCode::Value);
}

// A whole-number argument of ADDRESS (its fraction dropped), or `absent` when the argument is left
// out; an error value or a text that is no number fails as its error.
Result<double> address_number_arg(FormulaArgs args, size_t i, const SheetCells& cells, double absent) {
  if (i >= args.size() || args[i].is(FormulaExprKind::Missing)) return absent;
  auto v = eval_formula_expr(args[i], cells);
  if (!v) return fail(std::move(v.error()));
  if (v->is_error()) return error_failure(v->as_error());
  if (v->is_empty()) return absent;
  auto x = formula_value_to_number(*v);
  if (!x) return fail(std::move(x.error()));
  return std::trunc(*x);
}

// The sheet text of ADDRESS as a qualifier: quoted where a formula would quote the sheet name.
// A workbook in brackets in front ("[Book1]Sheet1") is no reason to quote: only the sheet name
// after it decides, and a quote then encloses both.
std::string address_qualifier(std::string_view name) {
  const size_t book_end = name.starts_with('[') ? name.find(']') : std::string_view::npos;
  if (book_end == std::string_view::npos) return quote_sheet_name(name);
  const std::string_view sheet = name.substr(book_end + 1);
  if (!sheet.empty() && quote_sheet_name(sheet) == sheet) return std::string(name);
  return quote_sheet_name(name);
}

// ADDRESS(row, column, [abs_num], [a1], [sheet_text]): the reference as text, $A$1 by default;
// abs_num 2 keeps the row absolute, 3 the column, 4 neither; a false a1 writes R1C1 (relative
// parts in brackets). A sheet text goes in front as a qualifier, quoted where a formula would quote
// it. A row, column or abs_num outside the sheet's range is #VALUE!.
FormulaResult fn_address(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  constexpr double kMaxRow = 1'048'576;
  constexpr double kMaxCol = 16'384;
  auto row = address_number_arg(args, 0, cells, 0);
  if (!row) return fail(std::move(row.error()));
  auto col = address_number_arg(args, 1, cells, 0);
  if (!col) return fail(std::move(col.error()));
  auto abs_num = address_number_arg(args, 2, cells, 1);
  if (!abs_num) return fail(std::move(abs_num.error()));
  auto a1 = address_number_arg(args, 3, cells, 1);
  if (!a1) return fail(std::move(a1.error()));
  if (!(*row >= 1 && *row <= kMaxRow) || !(*col >= 1 && *col <= kMaxCol) || !(*abs_num >= 1 && *abs_num <= 4)) {
    return Value::error(ErrorCode::Value);
  }
  std::string out;
  if (args.size() >= 5 && !args[4].is(FormulaExprKind::Missing)) {
    auto sheet = eval_formula_expr(args[4], cells);
    if (!sheet) return sheet;
    if (sheet->is_error()) return std::move(*sheet);
    const std::string name = formula_value_to_text(*sheet);
    if (!name.empty()) out = address_qualifier(name);
    out += '!';
  }
  const bool absolute_row = *abs_num == 1 || *abs_num == 2;
  const bool absolute_col = *abs_num == 1 || *abs_num == 3;
  const std::string row_text = std::to_string(static_cast<uint32_t>(*row));
  const std::string col_number = std::to_string(static_cast<uint32_t>(*col));
  if (*a1 != 0) {
    if (absolute_col) out += '$';
    out += column_letters(static_cast<uint32_t>(*col));
    if (absolute_row) out += '$';
    out += row_text;
  } else {
    out += 'R';
    out += absolute_row ? row_text : "[" + row_text + "]";
    out += 'C';
    out += absolute_col ? col_number : "[" + col_number + "]";
  }
  return Value::str(out);
}

FormulaResult fn_formulatext(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  const FormulaExpr& ref = args[0];
  if (!ref.is(FormulaExprKind::CellRef) && !ref.is(FormulaExprKind::Range)) return Value::error(ErrorCode::Value);
  const auto text = cells.formula_at(ref.row1(), ref.col1());
  if (!text) return Value::error(ErrorCode::NA);
  return Value::str(*text);
}

FormulaResult fn_hyperlink(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto link = eval_formula_expr(args[0], cells);
  if (!link || link->is_error()) return link;
  if (args.size() == 1) return Value::str(formula_value_to_text(*link));
  auto friendly = eval_formula_expr(args[1], cells);
  if (!friendly || friendly->is_error()) return friendly;
  return Value::str(formula_value_to_text(*friendly));
}

constexpr FunctionEntry kIndexFunctions[] = {
    {"INDEX", Arity::custom(2, 4, kMsgIndexArity), fn_index},
    {"CHOOSE", Arity::custom(2, Arity::kUnbounded, kMsgChooseArity), fn_choose},
    {"ROW", Arity::any(), fn_row_column, {.flag = false}},
    {"COLUMN", Arity::any(), fn_row_column, {.flag = true}},
    {"ROWS", Arity::custom(1, 1, kMsgRowsArity), fn_rows_columns, {.flag = false}},
    {"COLUMNS", Arity::custom(1, 1, kMsgColumnsArity), fn_rows_columns, {.flag = true}},
    {"AREAS", Arity::custom(1, 1, kMsgAreasArity), fn_areas},
    {"ADDRESS", Arity::custom(2, Arity::kUnbounded, kMsgAddressArity), fn_address},
    {"FORMULATEXT", Arity::custom(1, 1, kMsgFormulaTextArity), fn_formulatext},
    {"HYPERLINK", Arity::custom(1, 2, kMsgHyperlinkArity), fn_hyperlink},
};

}  // namespace

FunctionTable lookup_index_functions() { return kIndexFunctions; }

}  // namespace vorpane
