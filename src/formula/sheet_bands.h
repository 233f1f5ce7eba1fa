// The combined cell space of workbook-wide recalculation: every sheet gets a band of 2,000,000
// rows, one above the other, so that formulas of all sheets evaluate against one cell map. A cell
// (row, col) of the sheet in band k lives at (row + k * 2,000,000, col); columns never move.
//
// Sheets are found by their band key: the sheet name lower-cased by the Unicode lower-case mapping
// that sheet keys use, so a qualifier finds its sheet however its letters are cased ('Лист2',
// ÜBERSICHT, data). For a sheet key the band key is the key itself.
#pragma once

#include "formula/formula_ast.h"
#include "types/result.h"
#include "workbook/sheet_cells.h"
#include "workbook/sheet_key.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {

inline constexpr uint32_t kSheetBandHeight = 2'000'000;

// The row of its own sheet that a row read in the combined space stands for (a row of a single
// sheet's cells is its own): what a function telling a reference's address gives.
inline constexpr uint32_t sheet_row_of(uint32_t row) { return row % kSheetBandHeight; }

// The sheets the cell space holds: bands start at most at row 4,294,967,295.
inline constexpr size_t kMaxSheetBands = size_t{UINT32_MAX} / kSheetBandHeight + 1;
static_assert(kMaxSheetBands == 2'148);

inline constexpr char kMsgTooManyBandSheets[] = "too many worksheets for formula coordinate remapping";
inline constexpr char kMsgBandRowOverflow[] = "worksheet row overflows formula coordinate remapping";
// "unknown worksheet in formula reference: {}" with the band key.
std::string msg_unknown_formula_sheet(std::string_view band_key);

// Band key -> first row of the band. Built with the recalculation graph, read only afterwards.
struct SheetRowBands {
  TextMap<uint32_t> offsets;
  std::vector<std::string> order;  // the band keys in band order (sorted by bytes)

  [[nodiscard]] const uint32_t* find(std::string_view band_key) const {
    auto it = offsets.find(band_key);
    return it == offsets.end() ? nullptr : &it->second;
  }
  // 1-based place of the sheet in the band order, or 0 when it has no band.
  [[nodiscard]] size_t position(std::string_view band_key) const;
};

// Bands for the given sheet keys: sorted by band key, band k at k * 2,000,000. Fails with "too many
// worksheets for formula coordinate remapping" when a band would start beyond row 4,294,967,295
// (from 2,149 sheets on). A key of a link's cached sheet (external_sheet_key) is its own band key,
// and sorts after every other.
Result<SheetRowBands> build_sheet_row_bands(std::span<const std::string> sheet_keys);

// One cell map holding the cells of every sheet in its band (formula texts kept beside the values),
// sharing the sheets' storage blocks where the band offset allows; with the cached sheets of the
// workbook's links (ExternalLinkCaches::sheets) in theirs when given. Fails with "worksheet row
// overflows formula coordinate remapping" when a row does not fit.
Result<SheetCells> build_combined_cell_view(const PerSheet<SheetCells>& sheets, const SheetRowBands& bands,
                                            const PerSheet<SheetCells>* external_sheets = nullptr);

// The band key of the qualifier's sheet name when there is a qualifier, else of the own sheet. A
// qualifier naming a sheet of a linked workbook ([1]Data) gives that sheet's key in the link
// caches (external_qualifier_key), whose band follows those of the workbook's own sheets.
std::string normalize_formula_sheet_name(std::string_view own_sheet, const SheetPrefix* prefix);

// The row of the combined space for a row of the qualifier's sheet (or the own sheet). Fails with
// "unknown worksheet in formula reference: {}" or "worksheet row overflows formula coordinate
// remapping".
Result<uint32_t> band_row_for_sheet(const SheetRowBands& bands, std::string_view own_sheet, const SheetPrefix* prefix,
                                    uint32_t row);

// What lowering a tree needs: the bands and the sheet that holds the formula (its unqualified
// references point there).
struct BandLowering {
  const SheetRowBands& bands;
  std::string_view own_sheet;
};

// A copy of the tree whose references carry no qualifier and point into the combined space; a
// reference whose qualifier names no sheet becomes the #REF! error value. The first failure ends
// the walk (children in tree order: Binary left then right, Call arguments
// first to last, LambdaCall the callee, then its arguments) and no partial tree is returned.
Result<FormulaExpr> lower_formula_to_bands(const FormulaExpr& tree, std::string_view own_sheet,
                                           const SheetRowBands& bands);
// The arguments of a call lowered one by one in order; the first failure is the result.
Result<std::vector<FormulaExpr>> lower_call_arguments(std::span<const FormulaExpr> args, const BandLowering& context);

}  // namespace vorpane
