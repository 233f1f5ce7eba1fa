// ExcelError: a spreadsheet error value on the Python side.
#pragma once

#include "python/py_ref.h"

#include <string>
#include <string_view>

namespace vorpane::py {

// The process-wide type object (borrowed), created on first use; nullptr with an exception set.
PyObject* excel_error_type();

// A new ExcelError holding `code`; nullptr with an exception set.
PyObject* new_excel_error(std::string_view code);
bool is_excel_error(PyObject* obj);
// "unknown Excel error code \"#BOGUS\": an ExcelError is one of #DIV/0!, #N/A, ..."
std::string msg_unknown_error_code(std::string_view code);
// The code of an object for which is_excel_error holds.
std::string_view excel_error_code(PyObject* obj);

}  // namespace vorpane::py
