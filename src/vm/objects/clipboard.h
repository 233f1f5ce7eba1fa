// What a Range.Copy without a destination leaves for the next Paste, and for the macro diagnosis,
// which reports hidden rows and columns inside the copied range.
#pragma once

#include "types/address.h"
#include "types/value.h"
#include "vm/engine/source_span.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorpane {

// One stored cell of a copied area, at its offsets from the area's top-left cell.
struct ClipboardCell {
  uint32_t row_offset = 0;
  uint32_t col_offset = 0;
  Value value;
  // 0 for a constant; otherwise the cell's formula text is area_formulas[area][formula - 1], whose
  // relative references a paste moves. Kept apart so that a block of constants copies lightly.
  uint32_t formula = 0;
};

// The snapshot keeps only the stored cells of each area (sorted by row, then column): a copy costs
// memory in proportion to the cells it copies, never to the area's size. Absent cells read Empty.
struct Clipboard {
  // The address text written in the Range call of the Copy statement, or "<name>" when an object
  // variable holding a Range was copied.
  std::string address;
  std::string sheet_key;  // the copied range's sheet
  std::vector<CellRect> areas;  // corners ordered
  std::optional<SourceSpan> copy_span;  // the Copy statement
  uint32_t source_rows = 0;
  uint32_t source_cols = 0;
  std::vector<std::vector<ClipboardCell>> area_cells;  // one per area, in the order of `areas`
  std::vector<std::vector<std::string>> area_formulas;  // one per area: the formula texts its cells name
};

}  // namespace vorpane
