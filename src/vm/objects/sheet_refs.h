// Worksheet references of the object model: a sheet expression to its key and the name as written,
// the existence checks with their did-you-mean suggestion, and the failure details the macro
// diagnosis reads when a sheet or workbook is missing.
#pragma once

#include "parser/expr.h"
#include "types/object_ref.h"
#include "types/result.h"
#include "types/value.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vorpane {

struct VmState;
class ModuleCode;

// The sheet a reference names: `key` for lookups (lower-cased), `display` for messages.
struct SheetName {
  std::string key;
  std::string display;
};

// Workbooks(w).Worksheets(s), a worksheet variable, ActiveSheet, Worksheets.Add's call (which adds
// the sheet and activates it), or any expression whose value names a sheet (a number is a 1-based
// position in tab order).
Result<SheetName> resolve_worksheet_name(VmState& state, const ModuleCode& code, ExprId sheet_expr);

// The sheet a value names in Worksheets(x) or Sheets(x): a number counts through the sheets in tab
// order (a fraction rounds to the nearest position, halves to even, as VBA passes a whole-number
// argument), every other value names the sheet by its text, which may name none. Nothing for a
// position outside the tab order.
std::optional<SheetName> sheet_name_of_value(const VmState& state, const Value& value);

// What the head of v.Cells(...) and v.Range(...) stands for: a Range (held by the variable, or
// given by the object Function the name calls), whose cells the member counts from; otherwise the
// sheet, as resolve_worksheet_name names it. A Function is called once, its result serving
// whichever of the two it is.
using CellsHead = std::variant<RangeRef, SheetName>;
Result<CellsHead> resolve_cells_head(VmState& state, const ModuleCode& code, ExprId sheet_expr);

// "Sheet '{}' not found" (the display text), recording WORKSHEET_NOT_FOUND, unless the key names a
// sheet. Every sheet a macro names must exist, as in Excel, whose Worksheets("Nope") raises error 9:
// a write never makes the sheet, a read never reads a missing one as empty.
Result<void> require_sheet(VmState& state, std::string_view display, std::string_view key);

// Worksheet.Move Before:=x or After:=x (by name or position): the sheet with that key goes before or
// after the sheet x names. Without either, VBA moves the sheet into a new workbook, which is
// refused as not supported.
Result<void> worksheet_move(VmState& state, const ModuleCode& code, std::string_view sheet_key,
                            std::span<const ExprId> args);

// A Worksheet object whose sheet was deleted is no object any more: every use of it fails with
// "Object required" (424), as VBA's does.
Result<void> require_live_worksheet(const VmState& state, std::string_view sheet_key);

// Worksheet.Delete on a Worksheet object (a variable, ActiveSheet, a With block's sheet): the sheet
// goes as Worksheets(name).Delete deletes it (delete_sheet, with its refusals and undo point). An
// object whose sheet was deleted before is no object any more: "Object required" (424).
Result<void> worksheet_delete(VmState& state, std::string_view sheet_key);

// The first candidate within the length-dependent edit-distance threshold, a strictly closer one
// replacing it; none when no candidate is close enough.
std::optional<std::string> sheet_name_suggestion(std::string_view name, std::span<const std::string> candidates);
// Levenshtein distance over Unicode scalar values.
size_t edit_distance(std::string_view a, std::string_view b);
// The sheet's display name as the workbook spells it, else the key.
std::string lookup_sheet_alias(const VmState& state, std::string_view key);

}  // namespace vorpane
