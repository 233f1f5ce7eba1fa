/*
 * Decides which formulas a save flags as dynamic arrays and supplies the fixed metadata text they
 * refer to. one_cell_array_formulas has to run first, since its result is an argument of
 * writes_dynamic_arrays, which adds the spilled and blocked blocks recorded in the workbook.
 * Nothing here changes the workbook.
 */
#include "writer/cell_metadata_out.h"

#include "formula/formula_eval.h"
#include "formula/formula_parser.h"
#include "workbook/cell_grid.h"

#include <algorithm>

namespace vorpane {
namespace {

// The text is constant because the flagged cells share one record; adding another would mean
// changing the count attributes too.
constexpr std::string_view kText =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<metadata xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:xda=\"http://schemas.microsoft.com/office/spreadsheetml/2017/dynamicarray\">"
    "<metadataTypes count=\"1\"><metadataType name=\"XLDAPR\" minSupportedVersion=\"120000\" copy=\"1\" "
    "pasteAll=\"1\" pasteValues=\"1\" merge=\"1\" splitFirst=\"1\" rowColShift=\"1\" clearFormats=\"1\" "
    "clearComments=\"1\" assign=\"1\" coerce=\"1\" cellMeta=\"1\"/></metadataTypes>"
    "<futureMetadata name=\"XLDAPR\" count=\"1\"><bk><extLst><ext uri=\"{bdbb8cdc-fa1e-496e-a857-3c3f30c029c3}\">"
    "<xda:dynamicArrayProperties fDynamic=\"1\" fCollapsed=\"0\"/></ext></extLst></bk></futureMetadata>"
    "<cellMetadata count=\"1\"><bk><rc t=\"1\" v=\"0\"/></bk></cellMetadata>"
    "</metadata>\n";

// A record alone is not enough: its anchor cell must still hold a formula of the Spills kind.
// Sheets with no records or no cells are passed over, and the first match ends the search.
bool any_dynamic(const WorkbookState& wb, const PerSheet<Cow<SpillAnchorMap>>& records) {
  for (const auto& [key, map] : records) {
    if (!map || map->empty()) continue;
    const auto cells = wb.sheets.find(key);
    if (cells == wb.sheets.end()) continue;
    for (const auto& [anchor, rect] : *map) {
      if (cells->second.has_formula(rect.anchor_row, rect.anchor_col) &&
          cells->second.formula_array_kind(rect.anchor_row, rect.anchor_col) == FormulaArrayKind::Spills) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

std::string_view cell_metadata_part_text() { return kText; }

PerSheet<std::vector<uint64_t>> one_cell_array_formulas(const WorkbookState& wb) {
  PerSheet<std::vector<uint64_t>> out;
  const auto anchors = [&](const PerSheet<Cow<SpillAnchorMap>>& records, const SheetKey& key, uint64_t cell) {
    const auto found = records.find(key);
    return found != records.end() && found->second && found->second->contains(cell);
  };
  for (const auto& [key, cells] : wb.sheets) {
    if (cells.formula_count() == 0) continue;
    const auto cache = wb.formula.parse_cache.find(key);
    std::vector<uint64_t> flagged;
    cells.for_each_formula([&](uint32_t row, uint32_t col, std::string_view text) {
      // A file's formula keeps the form it was read in; a spilling one is flagged with its block.
      if (cells.formula_array_kind(row, col) != FormulaArrayKind::Spills) return;
      const uint64_t cell = cell_grid::cell_key(row, col);
      // Formulas with a spilled or blocked block are left to any_dynamic, so this list holds only
      // those without one.
      if (anchors(wb.formula.spill_anchors, key, cell) || anchors(wb.formula.blocked_spills, key, cell)) return;
      if (cache != wb.formula.parse_cache.end()) {
        // A cached parse counts only if its text equals the cell's current formula; otherwise the
        // formula is parsed again below.
        if (const FormulaParseEntry* entry = cache->second.find(row, col); entry != nullptr && entry->expr &&
                                                                          entry->text == text) {
          if (formula_computes_on_arrays(*entry->expr)) flagged.push_back(cell);
          return;
        }
      }
      // A formula that fails to parse is left unflagged and does not stop the save.
      if (Result<FormulaExpr> parsed = formula_parse_expr(text); parsed && formula_computes_on_arrays(*parsed)) {
        flagged.push_back(cell);
      }
    });
    // Sheets without a flagged cell get no entry; writes_dynamic_arrays relies on this, as it
    // takes a non-empty map to mean that a flagged formula exists.
    if (flagged.empty()) continue;
    std::sort(flagged.begin(), flagged.end());
    out.emplace(key, std::move(flagged));
  }
  return out;
}

bool writes_dynamic_arrays(const WorkbookState& wb, const PerSheet<std::vector<uint64_t>>& one_cell) {
  return !one_cell.empty() || any_dynamic(wb, wb.formula.spill_anchors) || any_dynamic(wb, wb.formula.blocked_spills);
}

}  // namespace vorpane
