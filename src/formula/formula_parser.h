// The formula text parser: formula text to a syntax tree with its list of references, or a
// message. It checks syntax and size limits only; it knows nothing of sheets, names or functions.
#pragma once

#include "formula/external_link_numbers.h"
#include "formula/formula_ast.h"
#include "types/result.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vorpane {

inline constexpr size_t kFormulaMaxBodyBytes = 1'048'576;
inline constexpr uint32_t kFormulaMaxNesting = 256;
inline constexpr size_t kFormulaMaxReferences = 100'000;

// "Formula nesting exceeds the maximum depth of 256": a formula nested deeper than kFormulaMaxNesting.
// One nested deeper than the thread's stack has room for, whether parsed or evaluated, fails with
// kMsgNotEnoughStack instead.
inline constexpr char kMsgFormulaNesting[] = "Formula nesting exceeds the maximum depth of {}";
std::string formula_nesting_message();

// The formula body: the text with Unicode white space trimmed at both ends, then every leading '='.
std::string_view formula_body(std::string_view text);

// Parses formula text. Pure: the same text always gives the same result.
Result<ParsedFormula> formula_parse(std::string_view text);
// The same parse, keeping only the tree.
Result<FormulaExpr> formula_parse_expr(std::string_view text);

// Whether a parse failure is the refusal of a structured reference (Table1[Qty]). A loaded formula
// failing so is judged on the text its table references expand to, as the workbook-wide
// recalculation reads it, not on its own text.
bool formula_parse_error_is_structured_reference(std::string_view message);
// The same, the tree kept in `forest` (valid while the forest lives).
Result<const FormulaExpr*> formula_parse_expr_into(std::string_view text, FormulaForest& forest);

}  // namespace vorpane
