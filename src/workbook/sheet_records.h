// The per-sheet layout, style, table, validation, filter and annotation records of a workbook, in
// one list: renaming a sheet moves each of them to its new key, deleting it removes them, copying
// it clones them. A per-sheet record added to WorkbookState that belongs to the sheet itself (and
// not to its cells, formulas, names or identity, which those edits treat one by one) goes here.
#pragma once

#include "workbook/workbook_state.h"

namespace vorpane {

// f(map) for every per-sheet record map, in a fixed order. The two change sets
// (validation_edited_sheets, autofilter_changed_sheets), the code names, the sheet's identity
// (SheetInfo) and the cell and formula records are not in this list.
template <class Workbook, class F>
void for_each_sheet_record_map(Workbook& wb, F&& f) {
  f(wb.merged_ranges);
  f(wb.hidden_intervals);
  f(wb.cell_style_indexes);
  f(wb.resolved_number_formats);
  f(wb.number_format_edits);
  f(wb.cell_style_overrides);
  f(wb.style_copies);
  f(wb.row_default_styles);
  f(wb.column_default_styles);
  f(wb.sheet_visibility);
  f(wb.row_heights);
  f(wb.column_widths);
  f(wb.row_style_indexes);
  f(wb.column_style_indexes);
  f(wb.sheet_tables);
  f(wb.sheet_validations);
  f(wb.conditional_format_ranges);
  f(wb.comment_cells);
  f(wb.autofilters);
}

}  // namespace vorpane
