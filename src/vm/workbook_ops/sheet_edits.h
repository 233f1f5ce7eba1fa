// Edits of whole sheets: renaming, moving in the tab order, deleting and copying.
//
// Each one checks everything before its first change and fails with a message otherwise. None
// recalculates. Only deleting takes its own undo point (the others' callers take theirs), as every
// road to it must: its undo brings the sheet back, and redo deletes it again. Renaming rewrites
// every formula and defined name that names the sheet and moves every record of the sheet to its
// new key, VBA object bindings included; deleting removes the sheet's records but keeps its
// SheetInfo (how the writer learns of a deleted source sheet) and its sheet-scoped names, and turns
// the references to it in formulas and names elsewhere into #REF!; copying appends an exact clone
// that is neither active, protected nor code-named.
#pragma once

#include "types/object_ref.h"
#include "types/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace vorpane {

struct VmState;
struct WorkbookState;

inline constexpr char kMsgSheetNameEmpty[] = "Sheet name must not be empty";
std::string msg_sheet_exists(std::string_view name);             // "Sheet '{}' already exists"
std::string msg_rename_protected(std::string_view name);         // "Cannot rename: sheet '{}' is protected"

// "Cannot add sheet: a workbook holds at most 2148 sheets" once it holds that many with the cached
// sheets of its external links (then named in the message): no more can be recalculated, loaded or
// saved, so none is made (checked before every sheet a workbook gains).
Result<void> check_room_for_sheet(const WorkbookState& wb);

// Whether `name` can name a new sheet (or, with `renamed_key`, the sheet of that key renamed): not
// empty, at most 31 characters, none of \ / ? * [ ] :, no apostrophe at either end, and no other
// sheet of that name in any case; for a new sheet, then check_room_for_sheet. The failure says
// which rule the name breaks.
Result<void> check_sheet_name(const WorkbookState& wb, std::string_view name,
                              std::optional<std::string_view> renamed_key = std::nullopt);

// The old name is matched without regard to case; the new one becomes the display name as passed.
Result<void> rename_sheet(VmState& state, std::string_view old_name, std::string_view new_name);
// To a 0-based position among the other sheets; past the end puts it last.
Result<void> move_sheet(VmState& state, std::string_view name, uint64_t new_index);
// "Sheet '{}' not found" (recording the failure detail) for an unknown name, else delete_sheet.
Result<void> delete_sheet_checked(VmState& state, std::string_view name);
// Protection is checked first, then that a visible sheet remains: deleting the last visible sheet
// (so also the only one) fails with "Workbook must contain at least one visible worksheet".
// Deleting the active sheet makes the next visible sheet in tab order active (the one before it
// when it was the last). An unknown key removes nothing and takes no undo point.
Result<void> delete_sheet(VmState& state, std::string_view sheet_key, std::string_view name);
Result<void> copy_sheet(VmState& state, std::string_view source_name, std::string_view new_name);

// One cell of the rename: (row, column, new formula text) when the text names the old sheet.
std::optional<std::tuple<uint32_t, uint32_t, std::string>> rewrite_formula_for_rename(uint32_t row, uint32_t col,
                                                                                      std::string_view formula,
                                                                                      std::string_view old_key,
                                                                                      std::string_view new_name);
// A Worksheet or Range binding on the old sheet gets the new key.
void rename_object_sheet(ObjectRef& binding, std::string_view old_key, std::string_view new_key);

}  // namespace vorpane
