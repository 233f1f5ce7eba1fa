// Assignments written with a leading dot inside a With block (.Value = x, .Cells(r, c) = x,
// .Range("B2").Formula = "...", .Visible = 0, .Total = 3, .Field = 1): what they do depends on the
// kind of the innermost With target.
#pragma once

#include "parser/stmt.h"
#include "types/result.h"
#include "types/object_ref.h"
#include "types/value.h"
#include "vm/engine/symbols.h"

#include <optional>
#include <span>
#include <string_view>

namespace vorpane {

struct VmState;
class ModuleCode;

// Sets a property of the cells the model holds besides their values: "numberformat" (the value's
// text as the number-format code of every cell) or "hidden" (the value's truth hides or shows the
// rows of a range of whole rows, the columns of a range of whole columns; any other range fails as
// Excel's "Unable to set the Hidden property of the Range class"). Nothing for another property.
// The whole rows (columns) through the area: its EntireRow (EntireColumn).
CellRect entire_lines_of(const CellRect& area, bool columns);

std::optional<Result<void>> range_property_write(VmState& state, const RangeRef& range, std::string_view property,
                                                 const Value& value);

// Runs the WithMemberWrite statement with its value already evaluated (the value is consumed).
Result<void> vba_member_assign(VmState& state, const ModuleCode& code, const Stmt& stmt, Value value);

// Runs a WithMemberWrite statement written without a value (.Range("A1:B2").ClearContents inside
// With): Clear and ClearContents clear the cells, a screen-only member is skipped, any other one
// fails with run-time error 438. On a target the model does not hold, nothing runs.
Result<void> vba_member_method(VmState& state, const ModuleCode& code, const Stmt& stmt);

// Stores `value` at the field path of the record variable `name`: the current procedure's local of
// that name when there is one, else the module-level variable when it holds a record, else a new
// local record. A value on the way that is no record is replaced by a record.
void store_record_variable_field(VmState& state, Symbol name, std::span<const std::string_view> path, Value value);

}  // namespace vorpane
