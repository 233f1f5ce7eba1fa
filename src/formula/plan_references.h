// What the formulas of a sheet's recalculation plan read: the cells and rectangles of each tree, in
// the order of its text, and whether any calls a volatile function. Gathered while each tree is at
// hand (just parsed), they spare the plan a second walk over trees that lie all over memory.
#pragma once

#include "formula/formula_ast.h"
#include "formula/formula_precedents.h"
#include "types/address.h"
#include "workbook/cell_grid.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace vorpane {

// A range reference's rectangle, its corners normalised (first <= last).
inline CellRect normalised_rect(const FormulaExpr& range) {
  return CellRect{std::min(range.row1(), range.row2()), std::min(range.col1(), range.col2()),
                  std::max(range.row1(), range.row2()), std::max(range.col1(), range.col2())};
}

// Calls on_cell(row, col) for every cell reference and on_rect(const CellRect&) for every range
// of the tree whose cells it reads (reads_address_only), in the order of its text (no spill redirection), and on_reference(const
// FormulaExpr&) for each of either kind; sets `volatile_call` when it calls a volatile function.
template <class Cell, class Rect, class Reference = void (*)(const FormulaExpr&)>
void collect_formula_references(const FormulaExpr& expr, Cell&& on_cell, Rect&& on_rect, bool& volatile_call,
                                Reference&& on_reference = [](const FormulaExpr&) {}) {
  if (expr.is(FormulaExprKind::CellRef)) {
    on_reference(expr);
    on_cell(expr.row(), expr.col());
    return;
  }
  if (expr.is(FormulaExprKind::Range)) {
    on_reference(expr);
    on_rect(normalised_rect(expr));
    return;
  }
  if (!volatile_call && expr.is(FormulaExprKind::Call) && function_is_volatile(expr.name())) volatile_call = true;
  if (call_stretches_sum_range(expr)) [[unlikely]] {
    const auto args = expr.args();
    if (const std::optional<CellRect> read = stretched_sum_range(args[0], args[2])) {
      collect_formula_references(args[0], on_cell, on_rect, volatile_call, on_reference);
      collect_formula_references(args[1], on_cell, on_rect, volatile_call, on_reference);
      on_reference(args[2]);
      on_rect(*read);
      return;
    }
  }
  if (expr.is(FormulaExprKind::Call)) {
    // A reference read for its address alone (ROW(B3)) is no read of its cells.
    const auto args = expr.args();
    for (size_t i = 0; i < args.size(); ++i) {
      if (!reads_address_only(expr, i)) collect_formula_references(args[i], on_cell, on_rect, volatile_call, on_reference);
    }
    return;
  }
  for (const FormulaExpr& child : expr.children()) {
    collect_formula_references(child, on_cell, on_rect, volatile_call, on_reference);
  }
}

// The references of a list of formulas: formula j reads the cells (cell_grid::cell_key)
// cells[cell_begin[j] .. cell_begin[j + 1]) and the rectangles ranges[range_begin[j] ..
// range_begin[j + 1]).
struct PlanReferences {
  std::vector<uint64_t> cells;
  std::vector<uint32_t> cell_begin{0};
  std::vector<CellRect> ranges;
  std::vector<uint32_t> range_begin{0};
  bool has_volatile = false;

  [[nodiscard]] size_t size() const { return cell_begin.size() - 1; }
  // Appends the references of the next formula; returns whether one of them names a sheet (what
  // formula_has_sheet_reference tells, found in the same walk).
  bool add(const FormulaExpr& tree) {
    bool names_sheet = false;
    collect_formula_references(
        tree, [&](uint32_t row, uint32_t col) { cells.push_back(cell_grid::cell_key(row, col)); },
        [&](const CellRect& rect) { ranges.push_back(rect); }, has_volatile,
        [&](const FormulaExpr& reference) { names_sheet = names_sheet || reference.sheet() != nullptr; });
    cell_begin.push_back(static_cast<uint32_t>(cells.size()));
    range_begin.push_back(static_cast<uint32_t>(ranges.size()));
    return names_sheet;
  }
  [[nodiscard]] std::span<const uint64_t> cells_of(size_t j) const {
    return std::span<const uint64_t>(cells).subspan(cell_begin[j], cell_begin[j + 1] - cell_begin[j]);
  }
  [[nodiscard]] std::span<const CellRect> ranges_of(size_t j) const {
    return std::span<const CellRect>(ranges).subspan(range_begin[j], range_begin[j + 1] - range_begin[j]);
  }
};

}  // namespace vorpane
