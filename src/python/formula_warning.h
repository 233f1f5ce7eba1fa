// UnsupportedFormulaWarning: the Python warning a load or a recalculation issues when the workbook
// holds formulas outside the formula language, which show #NAME? once recalculated here.
#pragma once

#include "python/py_ref.h"
#include "workbook/unreadable_formulas.h"

namespace vorpane::py {

// The process-wide warning class (borrowed), a UserWarning subclass created on first use; nullptr
// with an exception set.
PyObject* unsupported_formula_warning_type();

// Issues the warning once for the summary, nothing when it counts no formula. False with the
// exception set when the warning filter turned it into an error (or issuing it failed).
bool warn_unsupported_formulas(const UnreadableFormulaSummary& summary);

}  // namespace vorpane::py
