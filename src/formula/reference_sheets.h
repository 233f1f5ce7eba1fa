// The sheets a reference built from text at evaluation (INDIRECT("Sheet2!B3")) may read. The
// recalculations set them around the formulas they evaluate: one sheet's recalculation gives the
// workbook's sheets (each read from its own cells), the workbook-wide one gives the bands of its
// combined cell space (each sheet read at its band's rows of the cells being evaluated). Without
// either, only the formula's own cells can be read. Beside them, the sheets' hidden rows, which
// SUBTOTAL and AGGREGATE leave out. Thread-local, like the rest of the evaluator's state, and never
// held across an evaluation.
#pragma once

#include "formula/sheet_bands.h"
#include "workbook/row_visibility.h"
#include "workbook/sheet_cells.h"
#include "workbook/sheet_key.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace vorpane {

struct ReferenceSheets {
  const PerSheet<SheetCells>* sheets = nullptr;  // every sheet's own cells, by sheet key
  const SheetRowBands* bands = nullptr;          // or the bands of the combined space
  std::string_view own_sheet;                    // the sheet key of the formula's sheet
  // The hidden rows of the workbook's sheets; none: every row counts as shown.
  const HiddenRowsView* hidden_rows = nullptr;
};

// Sets the thread's reference sheets for as long as it lives, then restores the previous ones.
class ReferenceSheetsScope {
 public:
  explicit ReferenceSheetsScope(const ReferenceSheets& sheets) noexcept;
  ~ReferenceSheetsScope();
  ReferenceSheetsScope(const ReferenceSheetsScope&) = delete;
  ReferenceSheetsScope& operator=(const ReferenceSheetsScope&) = delete;

 private:
  ReferenceSheets saved_;
};

// Where a sheet's rows are read: its cells and the offset added to a sheet row.
struct ReferenceSheetCells {
  const SheetCells* cells = nullptr;
  uint32_t row_offset = 0;
};

// The cells a reference reads for a sheet name as written in the text (no name: the formula's
// own sheet), given the cells the formula is evaluated against; nothing when the name is no sheet
// the evaluation can read.
std::optional<ReferenceSheetCells> reference_sheet_cells(std::optional<std::string_view> sheet_name,
                                                         const SheetCells& evaluated);

// How a row of the cells being evaluated is shown: in the combined space the row of its band's
// sheet, else a row of the formula's own sheet. Shown when the recalculation gave no hidden rows.
// sheet_of_row_hides_rows answers first whether the sheet of that row hides any row at all, so
// that a caller walking a range asks row by row only where it can matter.
RowVisibility evaluated_row_visibility(uint32_t row);
bool sheet_of_row_hides_rows(uint32_t row);

}  // namespace vorpane
