// The worksheet-function dispatcher: the one place where worksheet-function names are recognised.
//
// 534 names are recognised, matched byte for byte (the parser has upper-cased them). An
// unrecognised name answers the value #NAME?; the thirteen unavailable names (CALL, the CUBE*
// functions, IMAGE, REGISTER.ID, RTD, STOCKHISTORY, WEBSERVICE) answer #N/A without evaluating
// their arguments; every other name is forwarded to the implementation that its family registered
// (formula/functions/families.h), which checks its own argument count and evaluates its own
// arguments. Every available name has its family's entry (worksheet_function_table_problems
// names any that lacks one).
#pragma once

#include "formula/function_table.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {

inline constexpr size_t kWorksheetFunctionCount = 534;

FormulaResult call_worksheet_function(std::string_view name, FormulaArgs args, const SheetCells& cells);

// Whether a call of a recognised function is #REF! before anything is evaluated: one of its
// arguments is #REF! (a reference whose cells or sheet were deleted) where the function takes a
// reference or range. Whichever family the function is in, it has nothing to read there;
// call_worksheet_function answers such a call #REF!.
bool lost_reference_argument(std::string_view name, FormulaArgs args);

// What a formula entered in a cell is refused for besides its syntax, as a spreadsheet refuses it
// when typed: a call of a registered function with a number of arguments its arity does not take
// (SUM(), ROUND(1), IFS(TRUE)). Fails with that arity's message for the first such call (outer
// calls before their arguments, left to right). Bare names and unrecognised names are not calls
// here: they are a name's business, or #NAME? when evaluated.
Result<void> check_formula_call_arities(const FormulaExpr& expr);

// Who implements a recognised name.
enum class FunctionGroup : uint8_t {
  EvaluatorArm,   // evaluated by the evaluator's own arms: IF, T, COUNTA, ROUNDDOWN, PERCENTILE, ...
  Unavailable,    // recognised, answers #N/A
  Logical,
  Information,
  LetLambda,
  Math,
  Statistical,
  FinancialDate,
  Text,
  Lookup,
};

struct RecognisedFunction {
  std::string_view name;
  FunctionGroup group;
};

// Every recognised name, ordered by length, then bytes.
std::span<const RecognisedFunction> recognised_worksheet_functions();
// The registered entry of a name, or nullptr (unrecognised or unavailable).
const FunctionEntry* find_worksheet_function(std::string_view name);
// Inconsistencies between the family tables and the recognised names (a registered name that is
// not recognised or is unavailable, a name registered twice, an entry without implementation, an
// available name that no family registers); empty when the tables are sound.
std::vector<std::string> worksheet_function_table_problems();

}  // namespace vorpane
