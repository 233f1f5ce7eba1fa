// Where a worksheet part holds its range records (sheet_range_records.h): the protectedRanges and
// ignoredErrors elements and the worksheet's own extension list, with the record elements inside
// them. One scan serves the load, which reads the records, and the save, which puts them back where
// they stood; so the two always agree on which element is which record. Lenient: markup the
// tokenizer refuses ends the scan with what was found before it.
#pragma once

#include "reader/validation_ranges.h"
#include "workbook/sheet_range_records.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vorpane {

// A byte range of a text: [begin, end).
struct TextSpan {
  size_t begin = 0;
  size_t end = 0;
};

// One record element of the part: its kind and outer text, and the extension element and sparkline
// group (indices into the layout's lists) it stands in, -1 outside one.
struct RangeRecordSlot {
  RangeRecordKind kind = RangeRecordKind::ProtectedRange;
  TextSpan element;
  int32_t extension = -1;
  int32_t group = -1;
};

// One `ext` child of the extension list. `followed` when its uri names a list of rules whose
// records follow the edits (the newer conditional formats, data validations, sparkline groups) and
// it holds nothing else that names cells (a sparkline group's date axis range);
// `count` is the value of its x14:dataValidations element's count attribute when it has one.
struct ExtensionSpan {
  TextSpan element;
  bool followed = false;
  std::optional<TextSpan> count;
};

struct RangeRecordLayout {
  // The root's first child of each name, outer text.
  std::optional<TextSpan> protected_ranges;
  std::optional<TextSpan> ignored_errors;
  std::optional<TextSpan> ext_lst;
  std::vector<ExtensionSpan> extensions;  // in document order
  std::vector<TextSpan> sparkline_groups;  // of followed extensions, in document order
  std::vector<RangeRecordSlot> slots;      // in document order: a record's source_index is its place here
};

// Whether the text names an element that holds range records: a quick look that spares the scan
// of the many parts without one.
bool may_hold_range_records(std::string_view worksheet_text);

// The layout of a worksheet part's text (rows or none).
RangeRecordLayout range_record_layout(std::string_view worksheet_text);

// The formula texts of a record element (each xm:f element's content, escaped as written), in
// document order: what SheetRangeRecord::formulas holds unescaped.
std::vector<FormulaSlot> range_record_formula_slots(std::string_view element_text);
// Where the record element's ranges stand: the sqref attribute's value (protected and ignored-error
// ranges), or the xm:sqref element's content; none when it has none.
std::optional<TextSpan> range_record_sqref_slot(RangeRecordKind kind, std::string_view element_text);

// The records of the part in document order, each with its place in the layout.
std::vector<SheetRangeRecord> parse_range_records(std::string_view worksheet_text);

}  // namespace vorpane
