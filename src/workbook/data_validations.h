// The data-validation rules of a sheet: a rule's index is its position in the sheet's list. Every
// change of a list enters the sheet in the validation-edited set, whose validations the writer
// writes anew. Adding a rule builds its element text, which is the writer's: see
// writer/data_validation_xml.h.
#pragma once

#include "types/result.h"
#include "workbook/sheet_key.h"
#include "workbook/validation_records.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {

struct WorkbookState;

// "sheet '{}' has no data validation rules" (the sheet key).
std::string msg_no_validation_rules(std::string_view sheet_key);
// "data validation index {} out of range (sheet '{}' has {} rule(s))"
std::string msg_validation_index_out_of_range(size_t index, std::string_view sheet_key, size_t count);

// Appends the rule (its element text already built) to the sheet's list; returns its index.
size_t append_data_validation_rule(WorkbookState& wb, std::string_view sheet_key, DataValidationRule rule);
// Removes the rule at the index; later rules move down by one. A sheet that never had rules fails
// with msg_no_validation_rules; a list emptied by removals still exists, so it gives the
// out-of-range message with a count of 0.
Result<void> remove_data_validation_rule(WorkbookState& wb, std::string_view sheet_key, size_t index);

}  // namespace vorpane
