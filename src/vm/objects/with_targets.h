// The objects of With blocks. A With statement resolves its subject once into a target, pushes it
// for the length of its body and pops it however the body ends; member forms written with a
// leading dot act on the innermost target.
#pragma once

#include "parser/expr.h"
#include "types/object_ref.h"
#include "types/result.h"
#include "vm/engine/symbols.h"

#include <optional>
#include <string>
#include <string_view>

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
  // With Range("A1").Font, With Selection.Interior, With ActiveSheet.PageSetup, With ActiveWindow:
  // a look of the cells, the page or the window, which the model does not hold. Member writes on
  // it change nothing but the screen; the object stays Nothing.
  bool screen_only = false;
  // With Range("A1").Font, With Selection.Interior: the cells whose formatting the block's members
  // write and read, and the group ("font", "interior", "borders" or "borders.9" for Borders(9));
  // screen_only is set too, so that nothing else reaches the cells through it.
  std::optional<RangeRef> style_cells;
  std::string style_group;
  bool application = false;  // With Application: its properties are set one by one
  bool worksheet_function = false;  // With WorksheetFunction: .Sum(...) calls its members
};

// The target of the With statement `with_stmt`:
//   Cells(row, col)  a one-cell Range of the active sheet (row and col checked by cell_index_arg);
//   a bare name      ThisWorkbook/ActiveWorkbook the Workbook, ActiveSheet its Worksheet, Me the
//                    running instance, an object variable its object (a class instance with its
//                    declared interface), a name holding no object a record-variable target;
//   an object expression  what vba_object_member makes of it;
//   Application            the application (property writes only);
//   WorksheetFunction      the worksheet functions (also as Application.WorksheetFunction);
//   an unmodelled subject  a look of the cells, page or window (screen_only, holding Nothing); any
//                          other fails with "statement not supported" and the With line's text.
// Nothing as the object fails with "Object variable or With block variable not set".
Result<WithTarget> resolve_member_target(VmState& state, const ModuleCode& code, const Stmt& with_stmt);

// A copy of the innermost target, or "Object variable or With block variable not set" when no
// With block is running.
Result<WithTarget> current_with_object(const VmState& state);

// The base of base.Member / base.Method(...): ThisWorkbook and ActiveWorkbook the Workbook,
// ActiveSheet its Worksheet, any other name the object it holds (lookup_object_var_or_member;
// Nothing fails "Object variable or With block variable not set"); without a name the With
// target, where a record variable or the Workbook counts as no object (none).
Result<std::optional<ObjectRef>> resolve_object_keyword(VmState& state, const ModuleCode& code, TextRef base);

// The typed resolvers of member forms, each for a name or (absent) the With target: the identity
// or Range, none when the object is of another kind, or the failure.
//   collection_target  a name through resolve_collection_var; a With target of another kind fails
//                      "With target is not a Collection"
//   dictionary_target, class_instance_target  Nothing fails; another kind (or no object) is none
//   range_target       a name through lookup_object_var_or_member (its failure is the result)
Result<uint64_t> collection_target(VmState& state, const ModuleCode& code, TextRef name);
Result<std::optional<uint64_t>> dictionary_target(VmState& state, const ModuleCode& code, TextRef name);
Result<std::optional<uint64_t>> class_instance_target(VmState& state, const ModuleCode& code, TextRef name);
Result<std::optional<RangeRef>> range_target(VmState& state, const ModuleCode& code, TextRef name);

// The declared type (interface) through which a class instance is used: the With target's without
// a name, else the local object variable's, else the module-level one's. The _or_class_ form also
// takes, for a name that finds none, the declared type of Me's field of that name.
std::optional<std::string> object_interface_name(VmState& state, const ModuleCode& code, TextRef name);
std::optional<std::string> object_interface_or_class_name(VmState& state, const ModuleCode& code, TextRef name);

// The Range, or "{label}: expected a Range object, got a ... reference" for the other kinds
// (Nothing: "Object variable or With block variable not set").
Result<RangeRef> expect_range(const ObjectRef& object, std::string_view label);

}  // namespace vorpane
