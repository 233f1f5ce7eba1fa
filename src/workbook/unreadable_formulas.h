// The stored formulas outside the formula language (a file's =B2^2, =SUM(B:B), =SUM({1,2,3})): the
// record the load and the recalculations keep of them as they parse, and what a caller is told.
// The record holds only such formulas, so a workbook without one costs nothing to ask.
#pragma once

#include "workbook/workbook_state.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {

// How many of the formulas a message lists by cell; the rest are counted.
inline constexpr size_t kUnreadableFormulasListed = 3;

// Notes that the formula `text` of the cell does not parse, for `reason` (the parser's message).
void note_unreadable_formula(FormulaRecords& records, std::string_view sheet_key, uint32_t row, uint32_t col,
                             FormulaParseText text, std::string reason);

// One formula of the summary: its place as the workbook shows it ("Sheet1!B2") and the reason.
struct UnreadableFormulaPlace {
  std::string place;
  std::string reason;
};
struct UnreadableFormulaSummary {
  size_t count = 0;
  std::vector<UnreadableFormulaPlace> first;  // at most kUnreadableFormulasListed, in tab, row, column order
};
// The noted formulas whose cells still hold them.
UnreadableFormulaSummary unreadable_formula_summary(const WorkbookState& wb);
// Whether some sheet still holds a noted formula.
bool workbook_holds_unreadable_formula(const WorkbookState& wb);
// Drops the notes of cells that no longer hold their formula (edited, cleared, moved, sheet gone).
void prune_unreadable_formulas(WorkbookState& wb);
// Whether the cell holds a noted formula now.
bool cell_formula_unreadable(const WorkbookState& wb, std::string_view sheet_key, uint32_t row, uint32_t col);

// The warning text for a non-empty summary: "2 formulas are outside the formula language and show
// #NAME? once recalculated (a saved workbook asks Excel to recalculate them on open): Sheet1!B2
// (the ^ operator is not supported; use POWER(A2,2)), Sheet1!B3 (...)", then " and 5 more" past
// the cells it lists.
std::string unreadable_formula_warning(const UnreadableFormulaSummary& summary);

}  // namespace vorpane
