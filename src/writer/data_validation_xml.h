// The dataValidation element of a rule, as the worksheet writer writes it, and adding a rule built
// with it to a sheet (the element text is stored with the rule, so adding one needs the writer).
#pragma once

#include "workbook/validation_records.h"
#include "workbook/workbook_state.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorpane {


// One dataValidation element from the rule's fields and sqref (its own xml is ignored): type, then
// operator when given, allowBlank, showInputMessage and showErrorMessage as "1" when true,
// errorStyle, errorTitle, error, promptTitle and prompt when given, then sqref (the ranges joined
// by one space). Every text is escaped. With formula1 or formula2 the element holds them; with
// neither it is self-closing. No line feed. Cannot fail.
std::string write_data_validation_xml(const DataValidationRule& rule);

// Whether a rule's element text is a main-namespace dataValidation element, under any prefix the
// source part bound that namespace to. Rules of a worksheet's extension list (x14:dataValidation,
// ranges in an xm:sqref child) are not: their prefixes are bound only there.
bool is_main_validation_element(std::string_view xml);

// The element texts of the main-namespace rules in order, sqref rewritten on rules whose areas a
// row or column edit moved.
std::string validation_rules_xml(std::span<const DataValidationRule> rules);

// The sheet's dataValidations element: the source start tag's attributes kept (not its children),
// count set last to the number of rules written; nothing when the sheet has no rule to write.
std::optional<std::string> write_data_validations_xml(const WorkbookState& wb, std::string_view sheet_key,
                                                      std::optional<std::string_view> source);

// Builds the rule's element text, appends the rule to the sheet's list (creating it) and marks the
// sheet's validations as edited; returns the new rule's index. Cannot fail.
size_t add_data_validation_rule(WorkbookState& wb, std::string_view sheet_key, DataValidationRule rule);

// The element text with the content of its first `local_name` child (after the element's own tag)
// replaced by the formula, escaped, the child's attributes kept; the text as it is when it has no
// such child. An empty child written self-closing gets a closing tag.
std::string with_child_formula(std::string_view xml, std::string_view local_name, std::string_view formula);

}  // namespace vorpane
