// The formula evaluator core: evaluates a syntax tree against one sheet's cells.
//
// Literals, cell references, the operators with broadcasting over arrays, negation, calls (through
// the worksheet-function dispatcher) and LAMBDA calls written in place. A spreadsheet error is a
// Value that flows on. A failure message of an operator or a call (a text that is no number, a
// range where one value is wanted, a function's misuse) becomes that node's error value
// (formula/formula_failure.h); only a failure that ends the recalculation (a stop of the work, a
// size limit) is passed up unchanged. Evaluation reads cells and never writes them; the only state
// it keeps is thread-local (the sheet position and the LET/LAMBDA scopes), never held across an
// evaluation.
#pragma once

#include "formula/formula_ast.h"
#include "formula/formula_result.h"
#include "formula/function_table.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vorpane {

class SheetCells;
struct WorkbookState;

inline constexpr char kMsgCrossSheetEval[] = "cross-sheet formula evaluation requires a workbook context";

// Evaluates one node: its value, or a failure that ends the recalculation. A node that holds a
// sheet-qualified reference anywhere inside fails with "cross-sheet formula evaluation requires a
// workbook context" before anything is evaluated.
FormulaResult eval_formula_expr(const FormulaExpr& expr, const SheetCells& cells);

// One operator on two scalar elements: an Error operand wins (left first); + - * / on numbers
// (Div by zero gives #DIV/0!); = <> < <= > >= by compare_operator_operands (a NaN gives #NUM!, an
// array or record #VALUE!); & joins the formula texts (formula_value_to_text).
FormulaResult apply_binary_op(FormulaBinaryOp op, const Value& left, const Value& right);

// Whether some cell or range reference anywhere inside carries a sheet qualifier.
bool formula_expr_has_sheet_prefix(const FormulaExpr& expr);

// Whether the formula computes on arrays inside (an operator or an element-by-element function
// given a range or an array, as in SUM(A1:A3*B1:B3)), where a program that reads it as a plain
// one-cell formula would take one cell of each range instead.
bool formula_computes_on_arrays(const FormulaExpr& expr);

// A copy of the cell's value, Empty when the cell is absent.
Value read_cell_value(const SheetCells& cells, uint32_t row, uint32_t col);
// A range node met with the formula's own cell (implicit intersection): one column gives its cell
// in the formula's row, one row its cell in the formula's column, one cell that cell; no common
// cell, or a block of several rows and columns, is #VALUE!.
Value formula_range_intersection(const FormulaExpr& range, const SheetCells& cells);
std::vector<Value> single_value_vec(const Value& v);

// The thread's sheet position: the 1-based number of the sheet whose formula is being evaluated
// and the number of sheets, (1, 1) until an entry point sets it. SHEET and SHEETS read it.
struct FormulaSheetPosition {
  size_t sheet_number = 1;
  size_t sheet_count = 1;
};
FormulaSheetPosition current_formula_sheet_position();

// Evaluates a formula as its cell holds it, with the thread's sheet position set to (sheet number,
// sheet count) (0 counts as 1) for the duration, then restores the previous pair, whatever the
// outcome. The value is what the cell holds (settle_cell_result): never a NaN or infinite number;
// a formula that reads a blank shows 0 (an Empty value becomes the Integer 0; an Empty element of
// an array stays).
FormulaResult eval_with_sheet_position(size_t sheet_number, size_t sheet_count, const FormulaExpr& expr,
                                       const SheetCells& cells);

// The same for a node the caller has already found free of sheet-qualified references (a sheet's
// plan holds no other), which spares the walk over the whole tree on every evaluation.
FormulaResult eval_unqualified_with_sheet_position(size_t sheet_number, size_t sheet_count, const FormulaExpr& expr,
                                                   const SheetCells& cells);

// eval_with_sheet_position for an argument of a formula evaluated on its own: its value as the
// function would see it, a blank staying Empty.
FormulaResult eval_argument_with_sheet_position(size_t sheet_number, size_t sheet_count, const FormulaExpr& expr,
                                                const SheetCells& cells);

// eval_with_sheet_position against the workbook's active sheet; fails with the workbook's message
// when the active sheet cannot be found.
FormulaResult eval_in_active_sheet(size_t sheet_number, size_t sheet_count, const FormulaExpr& expr,
                                   const WorkbookState& wb);

// One argument handed to a LAMBDA: absent when the argument was written empty.
using LambdaArgument = std::optional<Value>;

// Evaluates the arguments of a LAMBDA call in order (a range of several cells as the array of its
// values): a Missing argument becomes an absent one; the first failure is returned.
Result<std::vector<LambdaArgument>> eval_lambda_call_args(FormulaArgs args, const SheetCells& cells);

// Each argument evaluated in order and converted with formula_value_to_number; the first failure
// (of evaluation or conversion) is returned.
Result<std::vector<double>> eval_args_to_numbers(FormulaArgs args, const SheetCells& cells);

// Unary minus of one value: an Error stays; anything else becomes its negated number by the number
// rule (a blank 0, TRUE -1, a date its negated serial), #VALUE! when it does not convert.
Value negated_number(const Value& v);

// NOT of one value: an Error stays; a text TRUE or FALSE (any case) is that logical negated and
// any other text #VALUE!; anything else the Boolean negation of its truthiness (a blank is TRUE).
Value negated_boolean(const Value& v);

// Element steps of negating an array and of NOT over an array: an Error stays; any other element
// becomes its negated number by the number rule (an element that does not convert becomes
// #VALUE!), or negated_boolean. Charged to the work meter as cell reads: once it stops the work,
// the rest of the elements are left as they were, for the caller to fail with the stop.
std::vector<Value> values_to_negated_numbers(std::vector<Value> values);
std::vector<Value> values_to_negated_booleans(std::vector<Value> values);

}  // namespace vorpane
