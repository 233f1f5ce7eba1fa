// What the chart, drawing and pivot parts of a source package tie to its sheets, found once per
// package: the structural edits those parts would not survive are refused when they are made, before
// anything changes, instead of failing the save.
#pragma once

#include "types/result.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {

inline constexpr char kMsgStructuralEditRejected[] =
    "OOXML structural edit rejected: chart/drawing or pivot references cannot yet be rewritten safely; save "
    "without the structural edit or use a workbook without these objects";

struct PartReferences {
  // The package has charts or pivot caches: moving or deleting sheets would leave their references
  // to sheets by position or relationship wrong.
  bool has_charts_or_pivots = false;
  // Worksheet parts that host a chart (in their drawing) or a pivot table, whose anchors and
  // locations stay where they are while the cells around them move.
  std::vector<std::string> hosting_parts;
  // Lower-cased names of the sheets that chart series and pivot cache sources refer to.
  std::vector<std::string> referenced_sheets;
};

// The references of the package at `path` (read once per path and file state, then kept); an
// unreadable package has none.
std::shared_ptr<const PartReferences> package_part_references(const std::string& path);

// The sheet names a chart formula qualifies its references with ('It''s'!A1 gives "it's"), lower-cased.
std::vector<std::string> formula_sheet_qualifiers(std::string_view formula);

}  // namespace vorpane
