// One row or column edit of a sheet as a record: what the save replays on the records it carries
// as text.
#pragma once

#include <cstdint>

namespace vorpane {

// One row or column edit of a sheet, as the formula rewriters' AxisShift gives it: `count` lines
// inserted before line `start`, or lines start..start+count-1 deleted, moving the cells of the lines
// band_first..band_last of the other axis.
struct LineEdit {
  bool columns = false;   // a column edit; else a row edit
  bool deletion = false;  // lines deleted; else inserted
  uint32_t start = 1;
  uint32_t count = 0;
  uint32_t band_first = 0;
  uint32_t band_last = UINT32_MAX;
  friend bool operator==(const LineEdit&, const LineEdit&) = default;
};

}  // namespace vorpane
