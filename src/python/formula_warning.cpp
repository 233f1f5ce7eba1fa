/*
 * Issues one Python warning for a whole summary of unsupported formulas, under a class built once
 * and then shared by the process. The caller must hold the interpreter, since both getting the
 * class and warning call into Python.
 */
#include "python/formula_warning.h"

#include <string>

namespace vorpane::py {
namespace {

ProcessOnce g_unsupported_formula_warning;

constexpr char kUnsupportedFormulaWarningDoc[] =
    "Issued by load_workbook and Vm.recalculate when the workbook holds formulas outside the\n"
    "formula language (the ^ and % operators, whole-column references, array constants, ...).\n"
    "The message counts them and names the first cells with the construct of each. Such a\n"
    "formula keeps the file's value until a recalculation gives it #NAME?; a workbook saved while\n"
    "it holds one asks the spreadsheet program to recalculate on open.";

PyObject* create_unsupported_formula_warning_type() {
  return PyErr_NewExceptionWithDoc("vorpane.UnsupportedFormulaWarning", kUnsupportedFormulaWarningDoc,
                                   PyExc_UserWarning, nullptr);
}

}  // namespace

PyObject* unsupported_formula_warning_type() {
  return g_unsupported_formula_warning.get(create_unsupported_formula_warning_type);
}

bool warn_unsupported_formulas(const UnreadableFormulaSummary& summary) {
  if (summary.count == 0) return true;
  PyObject* type = unsupported_formula_warning_type();
  if (type == nullptr) return false;
  const std::string message = unreadable_formula_warning(summary);
  // Level 1 attributes the warning to the Python line that made the call, as a C function has no
  // Python frame. A filter set to "error" gives -1 here, with the exception already set.
  return PyErr_WarnEx(type, message.c_str(), 1) == 0;
}

}  // namespace vorpane::py
