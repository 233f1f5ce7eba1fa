// Style and number-format edits of cells, rows and columns, recorded per sheet for the writer.
// Nothing here touches cell values, checks protection or takes an undo point.
//
// Rectangles are recorded cell by cell, so each call is bounded: a rectangle beyond the grid or of
// more than 10,000,000 cells is refused before any change. Those are the only failures. Whole
// columns or rows (the whole sheet counting as columns) are recorded as the lines' default styles
// instead, as Excel keeps them: no cell is made, and the cells present in the lines take the edit as
// their own, in time proportional to those cells and not to the lines' length.
#pragma once

#include "types/address.h"
#include "types/number_format.h"
#include "types/flat_map.h"
#include "types/result.h"
#include "workbook/line_styles.h"
#include "workbook/style_records.h"
#include "workbook/workbook_state.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorpane {

struct WorkbookState;

inline constexpr uint64_t kMaxFormattedCells = 10'000'000;
// "range {} covers {} cells; at most 10000000 cells can be formatted in one call"
std::string msg_too_many_formatted_cells(const CellRect& rect, uint64_t cells);

// Merges `args` into `record`: each font, alignment and protection field given replaces the
// record's; the fill and each border side given are replaced whole; the named style replaces.
void merge_style_args(StyleOverride& record, const StyleArgs& args);

// Merges the arguments into the override of every cell of the rectangle, row by row; for whole
// lines, into each line's default style and the override of every cell present in them.
Result<void> set_cell_style_overrides(WorkbookState& wb, std::string_view sheet_key, const CellRect& rect,
                                      const StyleArgs& args);
// set_cell_style_overrides on the whole row or column; a number format the formatter cannot read
// fails as set_number_format_codes does.
Result<void> set_row_default_style(WorkbookState& wb, std::string_view sheet_key, uint32_t row, const StyleArgs& args);
Result<void> set_column_default_style(WorkbookState& wb, std::string_view sheet_key, uint32_t col,
                                      const StyleArgs& args);
// Every cell of the destination is to take the resolved style of the source cell (same sheet),
// replacing an earlier copy; its own overrides and number formats stay.
Result<void> copy_cell_style(WorkbookState& wb, std::string_view sheet_key, CellAddress source,
                             const CellRect& destination);
// The styles of a block of cells, as they show now, onto a destination (on any sheet) that holds
// the block a whole number of times each way, the block repeated over it: each cell takes the
// style of its source cell as its own. Whole lines take whole lines of the same kind, their records
// with their cells' styles, or the style of one cell, as copy_cell_style gives it; making no cell
// but where a column crosses a styled row. A destination the block does not fit, or whole lines
// styled from a block that is not whole lines, fails before any change. With `transpose` the block
// lands turned, its rows as columns, as a transposed paste lays its cells (cells only).
Result<void> copy_block_styles(WorkbookState& wb, std::string_view source_sheet, const CellRect& source,
                               std::string_view dest_sheet, const CellRect& dest, bool transpose = false);
// The number formats of a block, as they show now, onto a destination of cells (on any sheet) that
// holds the block a whole number of times each way, transposed when asked: each cell shows its
// source cell's format and keeps the rest of its style. Whole lines, or a destination the block
// does not fit, fail before any change.
Result<void> copy_block_number_formats(WorkbookState& wb, std::string_view source_sheet, const CellRect& source,
                                       std::string_view dest_sheet, const CellRect& dest, bool transpose = false);
// Gives every cell of the rectangle the named cell style alone, as Range.Style does: what the cells
// had of their own goes (their number formats included); whole lines take it as their records, as
// copy_cell_style gives them a style. Whether the workbook has the style is the caller's to check.
Result<void> apply_named_cell_style(WorkbookState& wb, std::string_view sheet_key, const CellRect& rect,
                                   std::string_view name);
// Stores the code as every cell's resolved format and as its number-format edit; for whole lines,
// as each line's default number format and the format of every cell present in them. A code the
// number formatter cannot read fails with "invalid number format code: {code}" before any change.
Result<void> set_number_format_codes(WorkbookState& wb, std::string_view sheet_key, const CellRect& rect,
                                     std::string_view code);
// A cell that was given a date, a date with its time or a time.
struct DatedCell {
  uint32_t row = 0;
  uint32_t col = 0;
  DateFormatKind kind = DateFormatKind::None;
};
// Each cell whose format shows no date or time (General, none, "0.00") takes the default code of
// its kind (default_date_format_code), as Excel formats a cell a date is entered in; a date or
// time format the cell has stays. Recorded as set_number_format_codes records; all or nothing.
void give_default_date_formats(WorkbookState& wb, std::string_view sheet_key, std::span<const DatedCell> cells);
// The resolved format code of a cell of the active sheet, or nothing.
std::optional<std::string> cell_number_format(const WorkbookState& wb, uint32_t row, uint32_t col);

// The number formats the cells of one sheet show: a cell's own code; General for a cell with a
// style of its own but no code; a style copy's source's code; else the code of its row when the row
// carries a style (an edit's code, or that of the loaded file's index), else that of its column, as
// a cell made there takes the line's style. A row styled without a number format shows General even
// in a formatted column, as in Excel.
class SheetNumberFormats {
 public:
  SheetNumberFormats(const WorkbookState& wb, std::string_view sheet_key);
  [[nodiscard]] const std::string* find(uint32_t row, uint32_t col) const;
  [[nodiscard]] bool empty() const { return cells_ == nullptr && lines_.empty(); }
  // True when some row or column carries a style.
  [[nodiscard]] bool has_lines() const { return !lines_.empty(); }

 private:
  [[nodiscard]] const std::string* find_own_or_line(uint64_t key) const;

  const CellKeyed<std::string>* cells_ = nullptr;
  const CellKeyed<uint32_t>* cell_indexes_ = nullptr;
  const CellKeyed<StyleOverride>* cell_overrides_ = nullptr;
  const CellKeyed<uint64_t>* copies_ = nullptr;
  SheetLineStyles lines_;
};

}  // namespace vorpane
