// One sheet as the reader hands it to the workbook model, from an .xlsx package or an .ods content part.
#pragma once

#include "reader/cell_entries.h"
#include "reader/styles_part.h"
#include "reader/worksheet_part.h"
#include "types/address.h"
#include "types/value.h"
#include "workbook/autofilter_records.h"
#include "workbook/conditional_format_records.h"
#include "workbook/sheet_range_records.h"
#include "workbook/table_records.h"
#include "workbook/validation_records.h"

#include "types/flat_map.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorpane {

// One sheet as the workbook model takes it over.
struct LoadedSheet {
  std::string name;
  std::optional<std::string> sheet_id;
  std::optional<std::string> rel_id;
  std::optional<std::string> part_path;  // the resolved worksheet part
  std::optional<std::string> state;      // "visible", "hidden", "veryHidden"
  std::optional<std::string> code_name;  // from the worksheet's sheetPr
  // The source worksheet part without its rows (worksheet_text_without_rows), for a save that
  // carries its other elements over; none for a sheet that did not come from a worksheet part.
  std::shared_ptr<const std::string> source_without_rows;
  std::vector<CellRect> merged_ranges;
  std::vector<ArrayFormulaBlock> array_formulas;
  std::vector<AxisSpan> hidden_rows;
  std::vector<AxisSpan> hidden_columns;
  std::vector<ColumnWidthSpan> column_widths;
  std::vector<ColumnStyleSpan> column_styles;
  std::vector<CellAddress> comment_cells;  // of all the sheet's comments parts; sorted, distinct
  std::vector<TableDef> tables;            // in the order of the sheet's table-part references
  std::vector<DataValidationRule> data_validations;
  std::vector<ConditionalFormat> conditional_formats;
  std::vector<SheetRangeRecord> range_records;  // protected and ignored-error ranges, extension rules
  std::optional<AutoFilter> autofilter;    // the sheet's standalone autofilter
  CellEntries<Value> cells;              // Integer, Float, Str, Boolean or Error
  CellEntries<uint32_t> cell_styles;
  CellEntries<std::string> formulas;
  CellKeyMap<std::string> number_formats;  // resolved format codes
  // A load that leaves the format codes to the model (CellFormatCodes::Deferred) hands over each
  // formatted cell's format id and the custom codes instead, and number_formats stays empty: the
  // model resolves them while it stores the cells.
  CellEntries<uint32_t> number_format_ids;
  NumberFormatCodes custom_num_fmts;
  FlatMap<uint32_t, double> row_heights;
  FlatMap<uint32_t, RowLook> row_looks;
  FlatMap<uint32_t, uint32_t> row_styles;
  std::vector<std::pair<uint64_t, std::shared_ptr<const RichText>>> rich_texts;
  std::vector<DataTableRecord> data_tables;
  std::vector<SharedFormulaRecord> shared_formulas;
  // The formula texts that refer to a link the workbook does not list ([0]!Name, or [2]Data!A1 in a
  // file with one link), each once: written back as the file held them.
  std::vector<std::string> unlisted_link_formulas;
};

}  // namespace vorpane
