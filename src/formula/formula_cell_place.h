// The cell whose formula is being evaluated. Recalculation and a formula's first evaluation set it
// around each formula; ROW() and COLUMN() without an argument read it. Thread-local, like the rest
// of the evaluator's state, and never held across an evaluation.
#pragma once

#include <cstdint>

namespace vorpane {

class SheetCells;

// The cell whose formula is being evaluated, 1-based; row 0 when the evaluation has none (a
// formula evaluated on its own). ROW() and COLUMN() without an argument read it.
struct FormulaCellPlace {
  uint32_t row = 0;
  uint32_t col = 0;
};
FormulaCellPlace current_formula_cell();

// Sets the thread's formula cell for as long as it lives, then restores the previous one. A
// recalculation holds one around each formula it evaluates (the sheet's own row, never a row of a
// combined workbook view); a spilled formula is evaluated at its anchor.
//
// A formula that shows only the first element of an array result (read from a file written by an
// older program) is computed as that program computed it: where one value is wanted, a range of
// one column stands for its cell in the formula's row, a range of one row for its cell in the
// formula's column (implicit intersection). `own`, the sheet holding the formula, tells which kind
// the formula is, looked up only when a range meets such a place.
//
// A formula being entered the legacy way (VBA's .Formula) is not in its cell yet: `intersects`
// says so for its first evaluation.
class FormulaCellScope {
 public:
  FormulaCellScope(uint32_t row, uint32_t col, const SheetCells* own = nullptr) noexcept;
  FormulaCellScope(uint32_t row, uint32_t col, bool intersects) noexcept;
  ~FormulaCellScope();
  FormulaCellScope(const FormulaCellScope&) = delete;
  FormulaCellScope& operator=(const FormulaCellScope&) = delete;

 private:
  FormulaCellPlace saved_;
  const SheetCells* saved_sheet_;
  uint8_t saved_intersection_;
};

}  // namespace vorpane
