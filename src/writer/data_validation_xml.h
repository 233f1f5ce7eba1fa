// The dataValidation element of a rule, as the worksheet writer writes it, and adding a rule built
// with it to a sheet (the element text is stored with the rule, so adding one needs the writer).
#pragma once

#include "workbook/validation_records.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace vorpane {

struct WorkbookState;

// One dataValidation element from the rule's fields and sqref (its own xml is ignored): type, then
// operator when given, allowBlank, showInputMessage and showErrorMessage as "1" when true,
// errorStyle, errorTitle, error, promptTitle and prompt when given, then sqref (the ranges joined
// by one space). Every text is escaped. With formula1 or formula2 the element holds them, each on
// a line of its own; with neither it is self-closing. Cannot fail.
std::string write_data_validation_xml(const DataValidationRule& rule);

// Builds the rule's element text, appends the rule to the sheet's list (creating it) and marks the
// sheet's validations as edited; returns the new rule's index. Cannot fail.
size_t add_data_validation_rule(WorkbookState& wb, std::string_view sheet_key, DataValidationRule rule);

}  // namespace vorpane
