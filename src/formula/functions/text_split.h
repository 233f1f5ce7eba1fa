// The delimiter search of TEXTSPLIT and the shared body of TEXTBEFORE and TEXTAFTER.
#pragma once

#include "formula/function_table.h"
#include "formula/iteration_helpers.h"
#include "types/result.h"

#include <string>
#include <string_view>
#include <vector>

namespace vorpane {

// The first occurrence of the delimiter (lower-cased first when case is ignored) in the searched
// text at or after start: (byte position, byte length), or nothing.
DelimiterHit textsplit_find_delimiter(std::string_view searched, size_t start, std::string_view delimiter,
                                      bool ignore_case);

// The non-empty texts of the argument's values in order; an empty text is allowed only as the one
// and only value (the list is then empty), else "TEXTSPLIT: delimiter cannot be empty".
Result<std::vector<std::string>> textsplit_collect_delimiters(const FormulaExpr& arg, const SheetCells& cells);

// TEXTBEFORE (selector.flag false) and TEXTAFTER (true).
FormulaResult eval_text_before_after(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector);

}  // namespace vorpane
