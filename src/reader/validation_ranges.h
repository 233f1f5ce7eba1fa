// A worksheet's data-validation rules and the ranges of its conditional-formatting blocks. Lenient:
// an element that cannot be understood is skipped or gives empty fields; nothing here fails a load.
#pragma once

#include "types/address.h"
#include "workbook/validation_records.h"

#include <optional>
#include <string_view>
#include <vector>

namespace vorpane {

// An sqref value: the pieces between runs of Unicode white space that parse as A1 cells or ranges,
// in order; unreadable pieces are dropped, duplicates and overlaps kept.
std::vector<CellRect> parse_sqref(std::string_view text);

// One dataValidation element (its outer text) to a rule; none only when its start tag is unreadable.
std::optional<DataValidationRule> parse_data_validation(std::string_view element_text);
// The rules of the dataValidation elements inside the first dataValidations element, document order.
std::vector<DataValidationRule> parse_data_validations(std::string_view worksheet_text);

// The sqref rectangles of one conditionalFormatting element; none when it gives no rectangle.
std::optional<std::vector<CellRect>> conditional_format_block_range(std::string_view element_text);
// One list per conditionalFormatting element with a usable sqref, in document order. The rules
// inside the blocks are not read.
std::vector<std::vector<CellRect>> parse_conditional_format_ranges(std::string_view worksheet_text);

}  // namespace vorpane
