// The objects of With blocks. A With statement resolves its subject once into a target, pushes it
// for the length of its body and pops it however the body ends; member forms written with a
// leading dot act on the innermost target.
#pragma once

#include "types/object_ref.h"
#include "types/result.h"
#include "vm/engine/symbols.h"

#include <optional>
#include <string>

namespace vorpane {

struct VmState;
struct Stmt;
class ModuleCode;

// One entry of the With stack. `object` is Nothing for a record-variable target (With rec, where
// rec holds no object: `.field = x` stores into that variable) and for a With line whose subject
// the parser could not model, so that a member form there fails instead of reaching an outer
// block's object.
struct WithTarget {
  ObjectRef object;
  // The declared type (interface) through which a class instance target was reached, if any.
  std::optional<std::string> interface_name;
  Symbol record_variable = kNoSymbol;  // set for a record-variable target
};

// The target of the With statement `with_stmt`:
//   Cells(row, col)  a one-cell Range of the active sheet (row and col checked by cell_index_arg);
//   a bare name      ThisWorkbook/ActiveWorkbook the Workbook, ActiveSheet its Worksheet, Me the
//                    running instance, an object variable its object (a class instance with its
//                    declared interface), a name holding no object a record-variable target;
//   an object expression  what vba_object_member makes of it;
//   an unmodelled subject  a target holding Nothing.
// Nothing as the object fails with "Object variable or With block variable not set".
Result<WithTarget> resolve_member_target(VmState& state, const ModuleCode& code, const Stmt& with_stmt);

// A copy of the innermost target, or "Object variable or With block variable not set" when no
// With block is running.
Result<WithTarget> current_with_object(const VmState& state);

}  // namespace vorpane
