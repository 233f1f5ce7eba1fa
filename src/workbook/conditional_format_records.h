// The conditional formats of a sheet: stored and written back, never evaluated against cells. Each
// holds the formulas of its rules so that every edit that moves what a cell formula names moves
// what they name too, and its ranges, which row, column and block edits move.
#pragma once

#include "types/address.h"

#include <string>
#include <vector>

namespace vorpane {

struct ConditionalFormat {
  std::vector<CellRect> sqref;  // in the order given
  std::string xml;              // the conditionalFormatting element as read
  // The formula texts of its rules in document order (conditional_format_formula_slots): each
  // formula element's and each threshold's (cfvo val), unescaped. A threshold that is a plain number
  // is a formula no edit changes.
  std::vector<std::string> formulas;
  bool sqref_changed = false;     // an edit moved its ranges: the writer replaces sqref
  bool formulas_changed = false;  // an edit rewrote a formula: the writer puts every slot's text back
  friend bool operator==(const ConditionalFormat&, const ConditionalFormat&) = default;
};

}  // namespace vorpane
