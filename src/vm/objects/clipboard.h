// What a Range.Copy without a destination leaves for the next Paste, and for the macro diagnosis,
// which reports hidden rows and columns inside the copied range.
#pragma once

#include "types/address.h"
#include "types/value.h"
#include "vm/engine/source_span.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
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
  // A copy that leaves rows or columns out (rows a filter hides, the gaps between the areas of a
  // selection taken as one block) packs the rest together: the cells' offsets count the lines
  // taken, and `areas` keeps the bounds the lines came from; no runs when every line of the area
  // was taken.
  struct LineRun {
    uint32_t packed = 0;  // the run's first offset in the packed block
    uint32_t first = 0;   // its first line on the sheet
    uint32_t count = 0;
  };
  struct PackedLines {
    std::vector<LineRun> rows;
    std::vector<LineRun> cols;
  };
  std::vector<PackedLines> area_packing;  // one per area
};

}  // namespace vorpane
