// Formula text evaluated against a sheet's cells, as one line of text for tables of cases:
// the value's debug text, "message: {}" for a failure message, "parse: {}" for a parse error.
#pragma once

#include "formula/formula_eval.h"
#include "formula/formula_parser.h"
#include "workbook/sheet_cells.h"

#include <string>

namespace vorpane {

inline std::string eval_text(const std::string& formula, const SheetCells& cells) {
  auto expr = formula_parse_expr(formula);
  if (!expr) return "parse: " + expr.error();
  auto v = eval_formula_expr(*expr, cells);
  if (!v) return "message: " + v.error();
  return value_debug_text(*v);
}

}  // namespace vorpane
