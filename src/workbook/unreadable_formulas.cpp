/*
 * Keeps notes of formulas that did not parse, by sheet and cell, and tells from them which cells
 * still hold such a formula. Each query compares the noted text with the text now in the cell, so
 * a note made stale by an edit is ignored until pruning drops it. The summary gathers the live
 * notes, and the warning turns that summary into one message.
 */
#include "workbook/unreadable_formulas.h"

#include "types/address.h"
#include "workbook/cell_grid.h"
#include "workbook/sheet_registry.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <utility>

namespace vorpane {
namespace {

// False when the cell has no formula now or a different one. The test is on text alone, so a note
// not yet pruned applies again if the same formula returns to its cell.
bool unreadable_entry_holds(const SheetCells& cells, uint64_t cell, const UnreadableFormula& entry) {
  const auto text = cells.formula_at(cell_grid::cell_key_row(cell), cell_grid::cell_key_col(cell));
  return text && entry.text == *text;
}

}  // namespace

// A second note for the same cell replaces the first, text and reason together.
void note_unreadable_formula(FormulaRecords& records, std::string_view sheet_key, uint32_t row, uint32_t col,
                             FormulaParseText text, std::string reason) {
  auto it = records.unreadable.find(sheet_key);
  if (it == records.unreadable.end()) it = records.unreadable.try_emplace(std::string(sheet_key)).first;
  it->second.insert_or_assign(cell_grid::cell_key(row, col), UnreadableFormula{std::move(text), std::move(reason)});
}

UnreadableFormulaSummary unreadable_formula_summary(const WorkbookState& wb) {
  UnreadableFormulaSummary out;
  if (wb.formula.unreadable.empty()) return out;
  // Following sheet_order gives the places in tab order, which the map of notes does not provide.
  for (const SheetKey& key : wb.sheet_order) {
    auto noted = wb.formula.unreadable.find(key);
    auto cells = wb.sheets.find(key);
    if (noted == wb.formula.unreadable.end() || cells == wb.sheets.end()) continue;
    std::vector<uint64_t> held;
    for (const auto& [cell, entry] : noted->second) {
      if (unreadable_entry_holds(cells->second, cell, entry)) held.push_back(cell);
    }
    out.count += held.size();
    // Once the list is full, later sheets add only to the count and skip the sort. With 2 live
    // notes on the first sheet and 4 on the second, count is 6 and the list holds both of the
    // first and one of the second.
    if (out.first.size() >= kUnreadableFormulasListed || held.empty()) continue;
    std::sort(held.begin(), held.end());
    const std::string sheet = sheet_display_name(wb, key);
    for (const uint64_t cell : held) {
      if (out.first.size() >= kUnreadableFormulasListed) break;
      out.first.push_back(UnreadableFormulaPlace{
          fmt::format("{}!{}", sheet, cell_a1_text(cell_grid::cell_key_row(cell), cell_grid::cell_key_col(cell))),
          noted->second.find(cell)->second.reason});
    }
  }
  return out;
}

bool workbook_holds_unreadable_formula(const WorkbookState& wb) {
  for (const auto& [key, noted] : wb.formula.unreadable) {
    auto cells = wb.sheets.find(key);
    if (cells == wb.sheets.end()) continue;
    for (const auto& [cell, entry] : noted) {
      if (unreadable_entry_holds(cells->second, cell, entry)) return true;
    }
  }
  return false;
}

// Also removes a sheet's entry once no note is left in it, so afterwards an empty map means that
// no noted formula remains.
void prune_unreadable_formulas(WorkbookState& wb) {
  auto& all = wb.formula.unreadable;
  for (auto it = all.begin(); it != all.end();) {
    auto cells = wb.sheets.find(it->first);
    if (cells != wb.sheets.end()) {
      absl::erase_if(it->second, [&](const auto& entry) { return !unreadable_entry_holds(cells->second, entry.first, entry.second); });
    }
    if (cells == wb.sheets.end() || it->second.empty()) {
      // The iterator steps on before the erase invalidates the entry it pointed to.
      all.erase(it++);
    } else {
      ++it;
    }
  }
}

bool cell_formula_unreadable(const WorkbookState& wb, std::string_view sheet_key, uint32_t row, uint32_t col) {
  auto noted = wb.formula.unreadable.find(sheet_key);
  if (noted == wb.formula.unreadable.end()) return false;
  auto entry = noted->second.find(cell_grid::cell_key(row, col));
  auto cells = wb.sheets.find(sheet_key);
  return entry != noted->second.end() && cells != wb.sheets.end() &&
         unreadable_entry_holds(cells->second, entry->first, entry->second);
}

std::string unreadable_formula_warning(const UnreadableFormulaSummary& summary) {
  std::string out = summary.count == 1 ? std::string("1 formula is outside the formula language and shows")
                                       : fmt::format("{} formulas are outside the formula language and show", summary.count);
  out += " #NAME? once recalculated (a saved workbook asks Excel to recalculate them on open): ";
  for (size_t i = 0; i < summary.first.size(); ++i) {
    if (i != 0) out += ", ";
    fmt::format_to(std::back_inserter(out), "{} ({})", summary.first[i].place, summary.first[i].reason);
  }
  // The listed places are part of count, so 4 formulas with 3 listed end in " and 1 more".
  if (summary.count > summary.first.size()) fmt::format_to(std::back_inserter(out), " and {} more", summary.count - summary.first.size());
  return out;
}

}  // namespace vorpane
