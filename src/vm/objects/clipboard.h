// What a Range.Copy without a destination leaves for the next Paste, and for the macro diagnosis,
// which reports hidden rows and columns inside the copied range.
#pragma once

#include "types/address.h"
#include "vm/engine/source_span.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorpane {

struct Clipboard {
  // The address text written in the Range call of the Copy statement, or "<name>" when an object
  // variable holding a Range was copied.
  std::string address;
  std::string sheet_key;  // the copied range's sheet
  std::vector<CellRect> areas;
  std::optional<SourceSpan> copy_span;  // the Copy statement
  uint32_t source_rows = 0;
  uint32_t source_cols = 0;
};

}  // namespace vorpane
