// The cell whose formula is being evaluated. Recalculation and a formula's first evaluation set it
// around each formula; ROW() and COLUMN() without an argument read it. Thread-local, like the rest
// of the evaluator's state, and never held across an evaluation.
#pragma once

#include <cstdint>

namespace vorpane {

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
class FormulaCellScope {
 public:
  FormulaCellScope(uint32_t row, uint32_t col) noexcept;
  ~FormulaCellScope();
  FormulaCellScope(const FormulaCellScope&) = delete;
  FormulaCellScope& operator=(const FormulaCellScope&) = delete;

 private:
  FormulaCellPlace saved_;
};

}  // namespace vorpane
