// Assignments written with a leading dot inside a With block (.Value = x, .Cells(r, c) = x,
// .Range("B2").Formula = "...", .Visible = 0, .Total = 3, .Field = 1): what they do depends on the
// kind of the innermost With target.
#pragma once

#include "parser/stmt.h"
#include "types/result.h"
#include "types/value.h"
#include "vm/engine/symbols.h"

#include <span>
#include <string_view>

namespace vorpane {

struct VmState;
class ModuleCode;

// Runs the WithMemberWrite statement with its value already evaluated (the value is consumed).
Result<void> vba_member_assign(VmState& state, const ModuleCode& code, const Stmt& stmt, Value value);

// Stores `value` at the field path of the record variable `name`: the current procedure's local of
// that name when there is one, else the module-level variable when it holds a record, else a new
// local record. A value on the way that is no record is replaced by a record.
void store_record_variable_field(VmState& state, Symbol name, std::span<const std::string_view> path, Value value);

}  // namespace vorpane
