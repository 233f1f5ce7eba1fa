// Information functions: the IS tests, N, NA, TYPE, ERROR.TYPE, CELL, INFO, SHEET and SHEETS.
// ISREF, ISFORMULA, SHEET, SHEETS and CELL's reference look at the argument's syntax node and the
// sheet's cells instead of evaluating it.
#include "formula/arg_collect.h"
#include "formula/formula_eval.h"
#include "formula/functions/families.h"
#include "formula/formula_precedents.h"
#include "formula/functions/lookup_reference.h"
#include "formula/iteration_helpers.h"
#include "formula/sheet_bands.h"
#include "types/address.h"
#include "types/ascii.h"
#include "types/coercion.h"
#include "types/unicode_case.h"
#include "workbook/sheet_cells.h"

#include <fmt/format.h>

#include <cmath>

namespace vorpane {
namespace {

constexpr char kMsgIsFormulaCrossSheet[] = "ISFORMULA: cross-sheet references require workbook context";

// The value tests: which kinds answer TRUE. The argument's problems are its error value by then
// (ISERROR(ABS("x")) is TRUE); a failure that ends the recalculation goes on up.
// ISERR is every error but #N/A, the error a lookup gives when it finds nothing.
enum class ValueTest : int64_t { Blank, Text, NonText, Number, Logical, Error, NA, ErrorNotNA };

using ValueTestRule = bool (*)(const Value&);

constexpr ValueTestRule kValueTests[] = {
    [](const Value& v) { return v.is_empty(); },
    [](const Value& v) { return v.is_str(); },
    [](const Value& v) { return !v.is_str(); },
    [](const Value& v) { return v.is_integer() || v.is_float() || v.is_date(); },
    [](const Value& v) { return v.is_boolean(); },
    [](const Value& v) { return v.is_error(); },
    [](const Value& v) { return v.is_error() && v.as_error() == ErrorCode::NA; },
    [](const Value& v) { return v.is_error() && v.as_error() != ErrorCode::NA; },
};

FormulaResult fn_value_test(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  auto v = eval_formula_expr(args[0], cells);
  if (!v) return v;
  return Value::boolean(kValueTests[selector.value](*v));
}

// ISEVEN (selector flag set) and ISODD, by the lowest bit of the value truncated toward zero.
FormulaResult fn_parity(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  auto v = eval_formula_expr(args[0], cells);
  if (!v) return v;
  auto x = formula_value_to_number(*v);
  if (!x) return fail(std::move(x.error()));
  constexpr double kTwoTo63 = 9223372036854775808.0;
  if (!std::isfinite(*x) || std::fabs(*x) > kTwoTo63) return Value::error(ErrorCode::Num);
  const double t = std::trunc(*x);
  const int64_t whole = t >= kTwoTo63 ? INT64_MAX : static_cast<int64_t>(t);
  const bool odd = (static_cast<uint64_t>(whole) & 1U) != 0;
  return Value::boolean(selector.flag ? !odd : odd);
}

FormulaResult fn_type(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto v = eval_formula_expr(args[0], cells);
  if (!v) return v;
  switch (v->tag()) {
    case ValueTag::Str:
      return Value::integer(2);
    case ValueTag::Boolean:
      return Value::integer(4);
    case ValueTag::Error:
      return Value::integer(16);
    case ValueTag::Array:
    case ValueTag::VbaArray:
    case ValueTag::Record:
      return Value::integer(64);
    default:
      return Value::integer(1);
  }
}

FormulaResult fn_error_type(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  // By ErrorCode number: #DIV/0!, #N/A, #VALUE!, #REF!, #NAME?, #NUM!, #NULL!, #SPILL!, #CALC!.
  constexpr int64_t kCodes[kErrorCodeCount] = {2, 7, 3, 4, 5, 6, 1, 9, 14};
  auto v = eval_formula_expr(args[0], cells);
  const Value error = v ? std::move(*v) : Value::error(ErrorCode::Value);
  if (!error.is_error()) return Value::error(ErrorCode::NA);
  return Value::integer(kCodes[static_cast<int>(error.as_error())]);
}

FormulaResult fn_n(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto v = eval_formula_expr(args[0], cells);
  if (!v) return v;
  switch (v->tag()) {
    case ValueTag::Integer:
    case ValueTag::Float:
    case ValueTag::Error:
      return v;
    case ValueTag::Date:
      return Value::integer(v->as_date());
    case ValueTag::Boolean:
      return Value::integer(v->as_boolean() ? 1 : 0);
    default:
      return Value::integer(0);
  }
}

FormulaResult fn_na(FormulaArgs, const SheetCells&, const FunctionSelector&) { return Value::error(ErrorCode::NA); }

bool is_reference(const FormulaExpr& e) { return e.is(FormulaExprKind::CellRef) || e.is(FormulaExprKind::Range); }

FormulaResult fn_isref(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  return Value::boolean(formula_gives_reference(args[0], cells));
}

uint64_t written_count(uint32_t first, uint32_t last) { return last < first ? 0 : uint64_t{last} - first + 1; }

FormulaResult fn_isformula(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  const FormulaExpr& arg = args[0];
  if (!is_reference(arg)) return Value::boolean(false);
  if (arg.sheet() != nullptr) return fail(kMsgIsFormulaCrossSheet);
  if (arg.is(FormulaExprKind::CellRef)) return Value::boolean(cells.has_formula(arg.row(), arg.col()));
  // Corners as written: a range written B5:A1 has no cells. Like every other range read, one of
  // more than 1,000,000 cells is refused.
  const uint64_t count = written_count(arg.row1(), arg.row2()) * written_count(arg.col1(), arg.col2());
  if (count > kMaxRangeArgumentCells) return fail(range_too_large_message(count));
  return Value::array(cell_formula_flags(cells, CellRect{arg.row1(), arg.col1(), arg.row2(), arg.col2()}));
}

// SHEET (selector flag set) and SHEETS, from the thread's sheet position; the argument is never
// evaluated.
FormulaResult fn_sheet(FormulaArgs args, const SheetCells&, const FunctionSelector& selector) {
  const bool sheet = selector.flag;
  const FormulaSheetPosition position = current_formula_sheet_position();
  if (args.empty()) return Value::integer(static_cast<int64_t>(sheet ? position.sheet_number : position.sheet_count));
  const FormulaExpr& arg = args[0];
  if (is_reference(arg) || arg.is(FormulaExprKind::Call)) {
    if (!sheet) return Value::integer(1);
    if (is_reference(arg) && arg.sheet() != nullptr) return Value::error(ErrorCode::NA);
    return Value::integer(static_cast<int64_t>(position.sheet_number));
  }
  return Value::error(ErrorCode::Value);
}

FormulaResult fn_cell(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto info = eval_formula_expr(args[0], cells);
  if (!info) return info;
  const std::string type = unicode_to_lower(formula_value_to_text(*info));
  uint32_t row = 1;
  uint32_t col = 1;
  const SheetCells* read = &cells;
  if (args.size() == 2) {
    // The top-left cell of the reference as written or as OFFSET, INDIRECT, INDEX or CHOOSE gives it.
    auto reference = formula_reference(args[1], cells);
    if (!reference) {
      if (auto code = parse_error_literal(reference.error())) return Value::error(*code);
      return fail(std::move(reference.error()));
    }
    if (*reference) {
      row = (*reference)->rect.first_row;
      col = (*reference)->rect.first_col;
      read = (*reference)->cells;
      // A computed reference's cell is read by this formula: the recalculation orders it first.
      if (!is_reference(args[1])) note_computed_read(*read, CellRect{row, col, row, col});
    }
  }
  // The cells are read where the reference points; its address is told in its sheet's rows.
  if (type == "col") return Value::integer(col);
  if (type == "row") return Value::integer(sheet_row_of(row));
  if (type == "contents") return read_cell_value(*read, row, col);
  if (type == "type") {
    const Value stored = read_cell_value(*read, row, col);
    return Value::str(stored.is_str() ? "l" : stored.is_empty() ? "b" : "v");
  }
  if (type == "address") return Value::str(fmt::format("${}${}", column_letters(col), sheet_row_of(row)));
  if (type == "width") return Value::integer(8);
  if (type == "prefix" || type == "format" || type == "filename") return Value::str("");
  return Value::integer(0);  // "color", "parentheses" and every other text
}

FormulaResult fn_info(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  struct Answer {
    std::string_view type;
    std::string_view text;
  };
  constexpr Answer kAnswers[] = {
      {"osversion", "windows"}, {"release", "1.0.14"}, {"system", "pcdos"}, {"recalc", "Automatic"}};
  auto v = eval_formula_expr(args[0], cells);
  if (!v) return v;
  const std::string type = ascii_lower(formula_value_to_text(*v));
  for (const Answer& a : kAnswers) {
    if (a.type == type) return Value::str(a.text);
  }
  return Value::error(ErrorCode::NA);
}

constexpr int64_t test_id(ValueTest t) { return static_cast<int64_t>(t); }

constexpr FunctionEntry kInformationFunctions[] = {
    {"ISBLANK", Arity::exactly(1), fn_value_test, {.value = test_id(ValueTest::Blank)}},
    {"ISTEXT", Arity::exactly(1), fn_value_test, {.value = test_id(ValueTest::Text)}},
    {"ISNONTEXT", Arity::exactly(1), fn_value_test, {.value = test_id(ValueTest::NonText)}},
    {"ISNUMBER", Arity::exactly(1), fn_value_test, {.value = test_id(ValueTest::Number)}},
    {"ISLOGICAL", Arity::exactly(1), fn_value_test, {.value = test_id(ValueTest::Logical)}},
    {"ISERROR", Arity::exactly(1), fn_value_test, {.value = test_id(ValueTest::Error)}},
    {"ISERR", Arity::exactly(1), fn_value_test, {.value = test_id(ValueTest::ErrorNotNA)}},
    {"ISNA", Arity::exactly(1), fn_value_test, {.value = test_id(ValueTest::NA)}},
    {"ISEVEN", Arity::exactly(1), fn_parity, {.flag = true}},
    {"ISODD", Arity::exactly(1), fn_parity, {.flag = false}},
    {"ISREF", Arity::exactly(1), fn_isref},
    {"ISFORMULA", Arity::exactly(1), fn_isformula},
    {"TYPE", Arity::exactly(1), fn_type},
    {"ERROR.TYPE", Arity::exactly(1), fn_error_type},
    {"N", Arity::exactly(1), fn_n},
    {"NA", Arity::none(), fn_na},
    {"CELL", Arity::between(1, 2), fn_cell},
    {"INFO", Arity::exactly(1), fn_info},
    {"SHEET", Arity::between(0, 1), fn_sheet, {.flag = true}},
    {"SHEETS", Arity::between(0, 1), fn_sheet, {.flag = false}},
};

}  // namespace

FunctionTable information_functions() { return kInformationFunctions; }

}  // namespace vorpane
