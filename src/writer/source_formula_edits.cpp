/*
 * Carries source formula texts through the sheet deletions, renames and line edits made since the
 * load. source_formula_edits gathers what the rewrite needs; part_formula_through_edits then takes
 * off a leading '=', rewrite_source_formula takes off function prefixes, and
 * rewrite_plain_source_formula applies the three rewrites in a fixed order. At each level an empty
 * optional in a good result means the text is unchanged and the caller keeps its own.
 */
#include "writer/source_formula_edits.h"

#include "reader/formula_prefixes.h"
#include "vm/workbook_ops/record_shifts.h"
#include "workbook/sheet_registry.h"
#include "writer/formula_prefixes_out.h"

#include <algorithm>
#include <utility>

namespace vorpane {
namespace {

// The plain text (no function prefixes) through the deletions, the renames and the edits.
Result<std::optional<std::string>> rewrite_plain_source_formula(std::string_view text, const SourceSheetMap& sheets,
                                                                const SheetRenameMap& renames, std::string_view own_key,
                                                                std::span<const SheetAxisEdits> line_edits) {
  // Deletions go first because they are matched by source names, which the text still holds. If A
  // was deleted and B then renamed to A, only the first reference of A!C1+B!C1 is lost; renaming
  // first would make both look deleted.
  std::optional<std::string> body = rewrite_stored_formula_deleted_sheets(text, sheets.deleted_source_keys);
  const std::string_view current = body ? std::string_view(*body) : text;
  if (std::optional<std::string> renamed = rewrite_stored_formula_sheet_renames(current, renames)) {
    body = std::move(renamed);
  }
  if (line_edits.empty()) return body;
  // Reads body again rather than current, which may view the string the rename replaced.
  Result<std::optional<std::string>> moved =
      rewrite_stored_formula_through_edits(body ? std::string_view(*body) : text, own_key, line_edits);
  if (!moved) return moved;
  if (*moved) body = std::move(*moved);
  return body;
}

}  // namespace

SourceSheetMap map_source_sheets(std::span<const SheetEntry> source_sheets, std::span<const SheetKey> sheet_order,
                                 const PerSheet<SheetInfo>& sheet_info, const SheetRenameMap& sheet_renames) {
  TextMap<size_t> position_by_sheet_id;
  TextMap<size_t> position_by_key;
  for (size_t i = 0; i < sheet_order.size(); ++i) {
    const SheetKey& key = sheet_order[i];
    position_by_key.try_emplace(key, i);
    auto info = sheet_info.find(key);
    if (info != sheet_info.end() && info->second.sheet_id) position_by_sheet_id.try_emplace(*info->second.sheet_id, i);
  }
  SourceSheetMap map;
  map.positions.reserve(source_sheets.size());
  for (size_t i = 0; i < source_sheets.size(); ++i) {
    const SheetEntry& entry = source_sheets[i];
    const SheetKey source_key = sheet_key_of(entry.name);
    auto renamed = sheet_renames.find(source_key);
    const SheetKey current_key = renamed == sheet_renames.end() ? source_key : sheet_key_of(renamed->second);
    std::optional<size_t> position;
    // An entry whose sheetId is not found counts as deleted even if its name exists, so a new
    // sheet that took the name is not mistaken for it.
    if (entry.sheet_id) {
      if (auto it = position_by_sheet_id.find(*entry.sheet_id); it != position_by_sheet_id.end()) position = it->second;
    } else if (auto it = position_by_key.find(current_key); it != position_by_key.end()) {
      position = it->second;
    }
    if (!position) {
      map.deleted_source_keys.insert(source_key);
      // A name some sheet bears now is not listed, as it no longer stands for a gone sheet.
      if (!position_by_key.contains(current_key)) map.deleted_current_keys.insert(current_key);
    }
    // An empty position differs from every index, so a gone sheet sets this too. Source sheets A,
    // B, C with B deleted give positions 0, none, 1; a sheet merely added at the end leaves the
    // flag false.
    if (position != i) map.moved = true;
    map.positions.push_back(position);
  }
  return map;
}

LoggedEdits logged_edits(const PerSheet<std::vector<LineEdit>>* line_edits) {
  LoggedEdits out;
  if (line_edits == nullptr) return out;
  out.edits.reserve(line_edits->size());
  for (const auto& [sheet_key, edits] : *line_edits) {
    // Sheets without edits are left out, so an empty list means no edits at all, which any() and
    // the early return in the plain rewrite rely on.
    if (edits.empty()) continue;
    std::vector<AxisEdit>& moved = out.edits.emplace_back();
    moved.reserve(edits.size());
    for (const LineEdit& edit : edits) moved.push_back({line_edit_axis(edit), line_edit_shift(edit)});
    out.sheets.push_back({sheet_key, moved});
  }
  std::sort(out.sheets.begin(), out.sheets.end(),
            [](const SheetAxisEdits& a, const SheetAxisEdits& b) { return a.sheet_key < b.sheet_key; });
  return out;
}

Result<std::optional<std::string>> rewrite_source_formula(std::string_view text, const SourceSheetMap& sheets,
                                                          const SheetRenameMap& renames, std::string_view own_key,
                                                          std::span<const SheetAxisEdits> line_edits) {
  // The formula parser does not read the function prefixes: the references are rewritten in the
  // text without them, and a rewritten text gets them back (an unchanged one stays as it stands).
  if (may_hold_formula_prefix(text)) {
    if (std::string plain = strip_formula_prefixes(text); plain != text) {
      Result<std::optional<std::string>> body = rewrite_plain_source_formula(plain, sheets, renames, own_key, line_edits);
      if (body && *body) *body = add_formula_prefixes(**body);
      return body;
    }
  }
  return rewrite_plain_source_formula(text, sheets, renames, own_key, line_edits);
}

SourceFormulaEdits source_formula_edits(const WorkbookState& wb, std::string_view source_workbook_text) {
  const std::vector<SheetEntry> source_sheets = parse_workbook_sheet_entries(source_workbook_text);
  // The renames are held by address while the sheet map is worked out here, so the result must not
  // outlive the workbook or be kept across later changes to its sheets.
  return SourceFormulaEdits{map_source_sheets(source_sheets, wb.sheet_order, wb.sheet_info, wb.sheet_renames),
                            &wb.sheet_renames, logged_edits(&wb.line_edits)};
}

Result<std::optional<std::string>> part_formula_through_edits(std::string_view formula, std::string_view own_key,
                                                              const SourceFormulaEdits& edits) {
  // A part may write its formula as a cell does, with its '='; the rewriters read the body.
  const bool equals = formula.starts_with('=');
  Result<std::optional<std::string>> body = rewrite_source_formula(equals ? formula.substr(1) : formula, edits.sheets,
                                                                   *edits.renames, own_key, edits.edits.sheets);
  // Only a rewritten body needs its '=' back; an unchanged or failed result passes through as it
  // is.
  if (body && *body && equals) (*body)->insert(0, 1, '=');
  return body;
}

}  // namespace vorpane
