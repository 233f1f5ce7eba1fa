// Spill shapes: how many rows and columns the block of a dynamic-array result has.
//
// An Array value is a flat row-major list; one built with its columns (Value::array_grid) has its
// shape, and for the others it is predicted from the formula's syntax tree: a range reference has the range's shape, 28 array functions have a
// rule that derives it from their arguments (evaluating some of them again), everything else is
// one row. A prediction whose size does not match the number of values is dropped (one row), so a
// wrong prediction never loses or invents values. Pure: reads cells, writes nothing, never fails.
#pragma once

#include "formula/formula_ast.h"
#include "formula/formula_result.h"
#include "formula/sheet_bands.h"
#include "types/value.h"
#include "workbook/row_visibility.h"
#include "workbook/sheet_cells.h"
#include "workbook/sheet_key.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace vorpane {

struct SpillShape {
  uint64_t rows = 0;
  uint64_t cols = 0;
  friend bool operator==(const SpillShape&, const SpillShape&) = default;
};

// What the shape rules read: the formula's own sheet and, for references that name a sheet, the
// whole workbook. A range reference with a qualifier is read from the sheet it names; an argument
// holding a qualified reference is evaluated as workbook-wide recalculation evaluates formulas (in
// the combined cell space, built on first need). A qualifier that names no sheet, or a context
// without the workbook, makes such a read an evaluation failure.
class SpillShapeContext {
 public:
  explicit SpillShapeContext(const SheetCells& cells) : cells_(&cells) {}
  // `hidden_rows`: the sheets' hidden rows for SUBTOTAL and AGGREGATE; kept by pointer.
  SpillShapeContext(const PerSheet<SheetCells>& sheets, std::string_view own_sheet,
                    const HiddenRowsView* hidden_rows = nullptr);

  // The cells changed since the combined view was built: it is built again on next need.
  void cells_changed() { view_.reset(); }

  [[nodiscard]] const SheetCells& own_cells() const { return *cells_; }
  // The cells a range reference reads (its qualifier's sheet, or the own sheet); null when the
  // qualifier names no sheet.
  [[nodiscard]] const SheetCells* range_sheet(const FormulaExpr& range) const;
  // A second evaluation of an argument.
  [[nodiscard]] FormulaResult evaluate(const FormulaExpr& arg) const;

 private:
  struct CombinedView {
    SheetRowBands bands;
    SheetCells cells;
    size_t position = 1;
  };
  const SheetCells* cells_ = nullptr;
  const PerSheet<SheetCells>* sheets_ = nullptr;
  std::string_view own_sheet_;
  const HiddenRowsView* hidden_rows_ = nullptr;
  mutable std::optional<Result<CombinedView>> view_;
};

// The shape of the formula's Array value (only its element count n is used): nothing when the
// value is not an Array, or when a rule gives none (the caller then lays out one row). Every
// shape returned has rows x columns = n.
std::optional<SpillShape> spill_shape(const FormulaExpr& expr, const SpillShapeContext& context, const Value& value);
inline std::optional<SpillShape> spill_shape(const FormulaExpr& expr, const SheetCells& cells, const Value& value) {
  return spill_shape(expr, SpillShapeContext(cells), value);
}

// One row of n values; no rows and no columns for none.
SpillShape spill_row_shape(uint64_t n);

}  // namespace vorpane
