// A worksheet's data-validation rules and conditional formats. Lenient: an element that cannot be
// understood is skipped or gives empty fields; nothing here fails a load.
#pragma once

#include "types/address.h"
#include "workbook/conditional_format_records.h"
#include "workbook/validation_records.h"

#include <cstddef>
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

// Where one formula text of a conditionalFormatting element stands in its text, escaped as written:
// the content of a formula element, or the value of a threshold's (cfvo's) val attribute.
struct FormulaSlot {
  size_t begin = 0;
  size_t end = 0;  // one past its last byte
  bool attribute = false;
};
// The formula texts of the element's rules in document order; what ConditionalFormat::formulas
// holds, unescaped, and where a save puts them back.
std::vector<FormulaSlot> conditional_format_formula_slots(std::string_view element_text);

// One conditionalFormatting element (its outer text) as a record; none when it has no sqref
// attribute, as those of a worksheet's extension list (their ranges are an xm:sqref child) have
// none. Ranges that do not parse are left out, so the record may cover no cell.
std::optional<ConditionalFormat> parse_conditional_format(std::string_view element_text);
// The records of the worksheet's conditionalFormatting elements, in document order.
std::vector<ConditionalFormat> parse_conditional_formats(std::string_view worksheet_text);

}  // namespace vorpane
