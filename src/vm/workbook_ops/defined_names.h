// Defined names of the workbook: the workbook-level and sheet-local names of the source file, the
// names set through set_sheet_named_range, and the scope a formula of a sheet resolves its names
// in. Keys fold only the ASCII letters A-Z; a name's target is its formula text, interpreted only
// when a formula uses it.
#pragma once

#include "formula/defined_name_scope.h"
#include "reader/workbook_part.h"
#include "types/result.h"
#include "vm/vm_state.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {

inline constexpr char kMsgNamedRangeNameEmpty[] = "named range name must not be empty";
// "invalid named range address: {}" with the address as passed.
std::string msg_invalid_named_range_address(std::string_view address);

// A name's formula text as the model stores it: trimmed, every leading '=' removed, trimmed again.
std::string_view defined_name_target(std::string_view formula);

// Empties the workbook-level and sheet-local names, then enters each accepted entry: its text
// trimmed, leading '=' removed and trimmed again, non-empty, without '#', and either a plain A1
// cell or range (no '!'), a list of whole lines and ranges, or a formula that parses and is not a
// lone text literal. A sheet-local entry whose index is not below the number of sheets is skipped;
// a later entry replaces an earlier one of the same key in the same table. Never fails.
void rebuild_defined_names(VmState& state, std::span<const DefinedNameEntry> entries);

// Records how each entry's name is written, for a workbook whose names no save can copy from its
// source (an .ods file): the model keys its names folded.
void keep_defined_name_spellings(VmState& state, std::span<const DefinedNameEntry> entries);

// A name as a workbook may hold it (a defined name's or a table's): a letter, '_' or '\\' first, then
// letters, digits, '_', '.' or '\\', at most 255 characters, and not readable as a cell address (A1,
// R1C1, R, C).
bool valid_defined_name(std::string_view name);

// Gives the sheet the name (A-Z lower-cased, not trimmed) for the address text (stored as passed),
// replacing the sheet's entry of the same key, and marks the formulas as changed. Fails, changing
// nothing, with "Sheet '{}' not found", "named range name must not be empty" or "invalid named
// range address: {}".
Result<void> set_sheet_named_range(VmState& state, std::string_view sheet, std::string_view name,
                                   std::string_view address);

// Names.Add of a macro: defines `name` (workbook-level, or local to a sheet when written
// "Sheet1!Name") as the formula `refers_to` ("=Data!$A$1:$B$9"), replacing a name of the same key in
// that scope, keeps the name's spelling for a save and marks the formulas as changed. Fails,
// changing nothing, with "Names.Add: ..." messages for a name that is not valid, a sheet that does
// not exist, or a RefersTo that is not a formula this model can hold.
Result<void> add_defined_name(VmState& state, std::string_view name, std::string_view refers_to);

// The workbook-level names that recalculation hands to the formula engine: the file's names, then
// the names macros defined at run time, a later source replacing an earlier one.
NameMap workbook_name_map(const VmState& state);

// The names a formula on the sheet resolves: the sheet's own names, then the names macros defined,
// then the file's workbook-level names; the same outcome as workbook_name_map without copying.
// Borrows the state's maps.
NameScope vm_name_scope(const VmState& state, std::string_view sheet_key);

}  // namespace vorpane
