// Whether the values a save writes beside the formulas are the formulas' results: noted after a
// load (the file's cached values) and after every workbook-wide recalculation, compared with the
// cells at save, so that a workbook saved with formulas left uncalculated asks for a full
// calculation when it is opened.
#pragma once

#include "workbook/workbook_state.h"

namespace vorpane {

// The cells as they stand now hold the results of their formulas.
void note_workbook_calculated(WorkbookState& wb);

// True when some sheet holds a formula and the cells changed since note_workbook_calculated last
// ran (or it never ran), so the stored values may be stale, or when some sheet holds a formula
// outside the formula language, whose stored value only the program opening the file can compute.
bool workbook_calculation_pending(const WorkbookState& wb);

}  // namespace vorpane
