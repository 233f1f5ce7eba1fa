/*
 * Decides whether a structural edit may go ahead by testing the edited sheet against what the
 * source package's chart and pivot parts refer to, from the cheapest test to the rename lookup;
 * the state is only read.
 */
#include "vm/workbook_ops/structural_edit_checks.h"

#include "reader/part_reference_scan.h"
#include "types/ascii.h"
#include "workbook/sheet_registry.h"

#include <algorithm>

namespace vorpane {

Result<void> check_structural_edit(const VmState& state, std::optional<std::string_view> line_edit_sheet) {
  const WorkbookState& wb = state.workbook;
  if (!wb.source_path) return {};
  // Lowering the path lets "Book.XLSX" pass the suffix test below.
  const std::string lower = ascii_lower(*wb.source_path);
  if (!lower.ends_with(".xlsx") && !lower.ends_with(".xlsm")) return {};
  const std::shared_ptr<const PartReferences> refs = package_part_references(*wb.source_path);
  if (!refs->has_charts_or_pivots) return {};
  if (!line_edit_sheet) return fail(kMsgStructuralEditRejected);

  const std::string_view key = *line_edit_sheet;
  // A sheet with no recorded part path skips the hosting test but is still checked by name.
  if (const auto info = wb.sheet_info.find(key); info != wb.sheet_info.end() && info->second.part_path) {
    const std::vector<std::string>& hosting = refs->hosting_parts;
    if (std::find(hosting.begin(), hosting.end(), *info->second.part_path) != hosting.end()) {
      return fail(kMsgStructuralEditRejected);
    }
  }
  // The sheet's names: its current key and, when it was renamed, the key it was loaded under.
  auto named = [&](std::string_view name) {
    return std::find(refs->referenced_sheets.begin(), refs->referenced_sheets.end(), name) !=
           refs->referenced_sheets.end();
  };
  if (named(key)) return fail(kMsgStructuralEditRejected);
  // The package keeps load-time names: after "Data" becomes "Sales", a series naming "Data" is
  // found only through this map.
  for (const auto& [first_key, current] : wb.sheet_renames) {
    if (sheet_key_of(current) == key && named(first_key)) return fail(kMsgStructuralEditRejected);
  }
  return {};
}

}  // namespace vorpane
