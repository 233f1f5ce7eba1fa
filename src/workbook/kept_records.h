// What a loaded worksheet part holds that the model does not act on but a save writes back as it
// was read: how a column or row record was written (a width or height measured by the program and
// not set by hand, the outline, thick borders), a text cell's formatted runs and a what-if data
// table. Kept as records, one per column run, row, rich cell or table, never per cell.
#pragma once

#include "types/address.h"
#include "workbook/sheet_key.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vorpane {

// How a col record was written besides its range, width, style and hidden flag. The default is the
// record a program writes when it sets a width: customWidth on, nothing else.
struct ColumnLook {
  bool has_width = true;     // false: a record without a width (an outline or style only)
  bool custom_width = true;  // the width was set by hand, not left at the measured one
  bool best_fit = false;
  bool collapsed = false;
  uint8_t outline_level = 0;
  friend bool operator==(const ColumnLook&, const ColumnLook&) = default;
};

// How a row record was written besides its number, height, style and hidden flag; a row has an
// entry only when it differs from the default (a height, when there is one, set by hand).
struct RowLook {
  bool custom_height = true;
  bool thick_top = false;
  bool thick_bottom = false;
  bool collapsed = false;
  uint8_t outline_level = 0;
  friend bool operator==(const RowLook&, const RowLook&) = default;
};

// The formatted runs of a text cell as the source wrote them: the inner markup of its shared
// string item (`<r>` runs, phonetic runs and properties), written back while the cell still shows
// `text`. Cells showing the same item share the markup.
struct RichText {
  std::string text;    // the plain text the runs spell
  std::string markup;  // what goes between <si> and </si>
  friend bool operator==(const RichText&, const RichText&) = default;
};

// A what-if data table: the cells of `ref` hold the values the program computed, which the model
// keeps as they are; `attributes` is the attribute text of its formula element (t, ref, dt2D, dtr,
// r1, r2, ...) and `text` its content, written again on the first cell of `ref`.
struct DataTableRecord {
  CellRect ref;
  std::string attributes;
  std::string text;  // what the formula element held between its tags (most write none)
  friend bool operator==(const DataTableRecord&, const DataTableRecord&) = default;
};

// A shared formula as the file wrote it: the master's text at the first cell of `ref`, numbered
// `group` (its si). While the master cell still holds `master_text`, the save writes it as the
// master again and every cell of `ref` whose formula is still the master's moved by its offset as a
// follower, so that an unedited block comes back as the file held it.
struct SharedFormulaRecord {
  CellRect ref;
  uint64_t group = 0;
  std::string master_text;  // as loaded (no "=")
  friend bool operator==(const SharedFormulaRecord&, const SharedFormulaRecord&) = default;
};

// What a sheet copied from a loaded one carries of its original's worksheet part, having no part of
// its own: the root's namespace declarations and the hyperlinks of `part_path`, which a save takes
// from that part as it takes a loaded sheet's from its own, replaying the copy's line edits on them
// (the copy took the original's edits with its other records).
struct SheetCopyOrigin {
  std::string part_path;
  bool operator==(const SheetCopyOrigin&) const = default;
};

}  // namespace vorpane
