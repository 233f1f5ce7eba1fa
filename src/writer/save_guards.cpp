/*
 * Checks a workbook's content before it is saved, so that a save fails with a message naming the
 * place instead of writing text or cells the format cannot hold. The functions are independent of
 * one another: they cover sheet names, cells and formulas, table texts, and the size of the shared
 * texts. They change nothing and return at the first problem they report.
 */
#include "writer/save_guards.h"

#include "reader/shared_strings.h"
#include "reader/workbook_part.h"
#include "reader/xml/xml_part_text.h"
#include "types/address.h"
#include "types/ascii.h"
#include "workbook/cell_grid.h"
#include "workbook/grid_limits.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <span>
#include <optional>

namespace vorpane {
namespace {

constexpr char kCannotSave[] = "cannot save: ";

// Rows and columns count from 1, so 0 is outside as much as a number past the limit.
bool outside_grid(uint32_t row, uint32_t col) {
  return row == 0 || col == 0 || row > kMaxSheetRows || col > kMaxSheetCols;
}

// Compares the row first, then the column: (2, 9) comes before (3, 1). With no best yet, any cell
// is before it.
bool before(uint32_t row, uint32_t col, const std::optional<std::pair<uint32_t, uint32_t>>& best) {
  return !best || std::pair{row, col} < *best;
}

}  // namespace

std::string msg_cell_outside_grid(std::string_view sheet_key, uint32_t row, uint32_t col) {
  return fmt::format(
      "cannot save: sheet '{}' has a cell at row {}, column {}, outside the grid of 1048576 rows and 16384 columns",
      sheet_key, row, col);
}

Result<void> check_sheet_names_for_save(std::span<const SheetPlan> sheets) {
  if (auto ok = check_sheet_count(sheets.size()); !ok) return fail(kCannotSave + ok.error());
  for (size_t i = 0; i < sheets.size(); ++i) {
    const SheetPlan& sheet = sheets[i];
    // Each sheet is validated as a list of one, so this call cannot notice a clash between two
    // sheets.
    const std::vector<SheetEntry> entry = {SheetEntry{sheet.sheet_name, sheet.relationship_id, std::nullopt, std::nullopt}};
    if (auto ok = validate_sheet_entries(entry); !ok) return fail(kCannotSave + ok.error());
    if (const std::optional<char32_t> c = first_unwritable_xml_char(sheet.sheet_name)) {
      // Names the sheet by its 1-based position, as the name itself holds the character that
      // cannot be written.
      return fail(msg_unwritable_xml_char(fmt::format("the name of sheet {}", i + 1), *c));
    }
  }
  return {};
}

Result<void> check_sheet_cells_for_save(const WorkbookState& wb, std::span<const SheetPlan> sheets) {
  for (const SheetPlan& sheet : sheets) {
    const auto found = wb.sheets.find(sheet.sheet_key);
    // A planned sheet without cells in the workbook has nothing to check.
    if (found == wb.sheets.end()) continue;
    const SheetCells& cells = found->second;
    // Lowest offending position seen so far, so the cell reported does not depend on the order of
    // the visits.
    std::optional<std::pair<uint32_t, uint32_t>> first;
    // Only the blocks past the last row or column can hold such a cell (rows and columns 0 wrap
    // into the last block row and column): the rest of the sheet is not read.
    const auto visit = [&](uint32_t band_row, std::span<const SheetCells::BandBlock> band) {
      for (const SheetCells::BandBlock& b : band) {
        const uint64_t key = cell_grid::pack(band_row, b.block_col);
        b.block->for_each([&](uint32_t i, const Value&, const std::string_view*) {
          const uint32_t row = cell_grid::row_of(key, i);
          const uint32_t col = cell_grid::col_of(key, i);
          // A visited block can also hold cells within the limits, so the cells are tested one by
          // one.
          if (outside_grid(row, col) && before(row, col, first)) first = std::pair{row, col};
        });
      }
      return true;
    };
    constexpr uint32_t kLast = std::numeric_limits<uint32_t>::max();
    // Two areas that do not overlap: all columns below the last row, then the columns past the
    // last one within the valid rows. Row 1048577, column 1 falls in the first; row 5, column
    // 16385 in the second.
    cells.for_each_band_in_rect({kMaxSheetRows + 1, 1, kLast, kLast}, visit);
    cells.for_each_band_in_rect({1, kMaxSheetCols + 1, kMaxSheetRows, kLast}, visit);
    // Reported before formulas are looked at, so a misplaced cell takes precedence over an
    // unwritable character.
    if (first) return fail(msg_cell_outside_grid(sheet.sheet_key, first->first, first->second));
    std::optional<std::pair<uint32_t, uint32_t>> bad;
    char32_t bad_char = 0;
    cells.for_each_formula([&](uint32_t row, uint32_t col, std::string_view text) {
      // Skips scanning a text that could not replace the position already found, and leaves the
      // topmost, then leftmost, formula as the one reported.
      if (!before(row, col, bad)) return;
      if (const std::optional<char32_t> c = first_unwritable_xml_char(text)) {
        bad = std::pair{row, col};
        bad_char = *c;
      }
    });
    if (bad) {
      const std::string place =
          fmt::format("the formula of cell {}!{}", sheet.sheet_name, cell_a1_text(bad->first, bad->second));
      return fail(msg_unwritable_xml_char(place, bad_char));
    }
  }
  return {};
}

Result<void> check_table_texts_for_save(const TableDef& table) {
  // One label for all the texts below: a bad column name is reported under its table.
  const std::string place = fmt::format("table {}", table.name);
  if (auto ok = check_xml_text(table.name, place); !ok) return ok;
  if (auto ok = check_xml_text(table.display_name, place); !ok) return ok;
  for (const TableColumn& column : table.columns) {
    if (auto ok = check_xml_text(column.name, place); !ok) return ok;
  }
  if (table.style_name) return check_xml_text(*table.style_name, place);
  return {};
}

// Both limits are inclusive: a count or size equal to the maximum passes. The count is tested
// first, so it is the one reported when both are exceeded.
Result<void> check_shared_texts_for_save(size_t count, uint64_t bytes) {
  if (count > kMaxSharedStrings) {
    return fail(fmt::format("too many distinct texts to save ({}; maximum is {})", count, kMaxSharedStrings));
  }
  if (bytes > kMaxSharedStringBytes) {
    return fail(fmt::format("too many distinct texts to save ({} bytes; maximum is {} bytes)", bytes,
                            kMaxSharedStringBytes));
  }
  return {};
}

}  // namespace vorpane
