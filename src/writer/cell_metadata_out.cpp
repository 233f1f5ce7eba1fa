#include "writer/cell_metadata_out.h"

namespace vorpane {
namespace {

constexpr std::string_view kText =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<metadata xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:xda=\"http://schemas.microsoft.com/office/spreadsheetml/2017/dynamicarray\">"
    "<metadataTypes count=\"1\"><metadataType name=\"XLDAPR\" minSupportedVersion=\"120000\" copy=\"1\" "
    "pasteAll=\"1\" pasteValues=\"1\" merge=\"1\" splitFirst=\"1\" rowColShift=\"1\" clearFormats=\"1\" "
    "clearComments=\"1\" assign=\"1\" coerce=\"1\" cellMeta=\"1\"/></metadataTypes>"
    "<futureMetadata name=\"XLDAPR\" count=\"1\"><bk><extLst><ext uri=\"{bdbb8cdc-fa1e-496e-a857-3c3f30c029c3}\">"
    "<xda:dynamicArrayProperties fDynamic=\"1\" fCollapsed=\"0\"/></ext></extLst></bk></futureMetadata>"
    "<cellMetadata count=\"1\"><bk><rc t=\"1\" v=\"0\"/></bk></cellMetadata>"
    "</metadata>\n";

bool any_dynamic(const WorkbookState& wb, const PerSheet<Cow<SpillAnchorMap>>& records) {
  for (const auto& [key, map] : records) {
    if (!map || map->empty()) continue;
    const auto cells = wb.sheets.find(key);
    if (cells == wb.sheets.end()) continue;
    for (const auto& [anchor, rect] : *map) {
      if (cells->second.has_formula(rect.anchor_row, rect.anchor_col) &&
          cells->second.formula_array_kind(rect.anchor_row, rect.anchor_col) == FormulaArrayKind::Spills) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

std::string_view cell_metadata_part_text() { return kText; }

bool writes_dynamic_arrays(const WorkbookState& wb) {
  return any_dynamic(wb, wb.formula.spill_anchors) || any_dynamic(wb, wb.formula.blocked_spills);
}

}  // namespace vorpane
