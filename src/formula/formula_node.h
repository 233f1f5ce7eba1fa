// The identity of a formula cell in workbook-wide recalculation, also the key of any cell there:
// a sheet key, a row and a column.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace vorpane {

struct FormulaNode {
  std::string sheet;  // the sheet key (lower-cased sheet name)
  uint32_t row = 0;   // 1-based
  uint32_t col = 0;   // 1-based

  friend bool operator==(const FormulaNode&, const FormulaNode&) = default;
  template <class H>
  friend H AbslHashValue(H h, const FormulaNode& n) {
    return H::combine(std::move(h), n.sheet, n.row, n.col);
  }
};

}  // namespace vorpane
