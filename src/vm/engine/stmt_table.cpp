// The dispatch table of the statement executor, one entry per statement kind. A kind without its
// handler here fails the build (the check below the table), never a run.
#include "vm/engine/stmt_exec.h"

#include "vm/engine/array_stmts.h"
#include "vm/engine/cell_delete_stmts.h"
#include "vm/engine/copy_paste_stmts.h"
#include "vm/engine/decl_stmts.h"
#include "vm/engine/flow_stmts.h"
#include "vm/engine/member_stmts.h"
#include "vm/engine/range_stmts.h"
#include "vm/engine/kind_table.h"
#include "vm/engine/sheet_stmts.h"

#include <array>

namespace vorpane {
namespace {

using StmtTable = KindTable<StmtKind, StmtHandler, kStmtKindCount>;

// Runs during compilation, because kTable below is constexpr, so everything it calls must be
// usable in a constant expression. Kind and handler are paired by name in each call, so the calls
// need not follow the order of the enum. Label and NoOp share exec_label: a change to that handler
// reaches both kinds.
constexpr StmtTable make_table() {
  StmtTable t;
  // Captures the table by reference, so each call below fills the one that is returned. The
  // StmtHandler parameter makes a function whose signature does not convert fail to compile at its
  // own line.
  auto set = [&](StmtKind k, StmtHandler h) { t.set(k, h); };
  set(StmtKind::Label, exec_label);
  set(StmtKind::NoOp, exec_label);
  set(StmtKind::Sequence, exec_sequence);
  set(StmtKind::ProcCall, exec_proc_call);
  set(StmtKind::ObjectMethodCall, exec_object_method_call);
  set(StmtKind::MemberLet, exec_member_let);
  set(StmtKind::MemberSet, exec_member_set);
  set(StmtKind::ObjectMemberWrite, exec_object_member_write);
  set(StmtKind::WithMemberWrite, exec_with_member_write);
  set(StmtKind::CollectionAdd, exec_collection_add);
  set(StmtKind::CollectionRemove, exec_collection_remove);
  set(StmtKind::ObjectArraySet, exec_object_array_set);
  set(StmtKind::SheetPropertyWrite, exec_sheet_property_write);
  set(StmtKind::SheetActivate, exec_sheet_activate);
  set(StmtKind::SheetProtect, exec_sheet_protect);
  set(StmtKind::WithSheet, exec_with_sheet);
  set(StmtKind::SheetAdd, exec_sheet_add);
  set(StmtKind::SheetDelete, exec_sheet_delete);
  set(StmtKind::CalculationWrite, exec_calculation_write);
  set(StmtKind::Assign, exec_assign);
  set(StmtKind::SetVariable, exec_set_variable);
  set(StmtKind::ForNext, exec_for_next);
  set(StmtKind::ForEach, exec_for_each);
  set(StmtKind::DoLoop, exec_do_loop);
  set(StmtKind::ExitFor, exec_exit_for);
  set(StmtKind::ExitDo, exec_exit_do);
  set(StmtKind::If, exec_if);
  set(StmtKind::SelectCase, exec_select_case);
  set(StmtKind::With, exec_with);
  set(StmtKind::ExitSub, exec_exit_sub);
  set(StmtKind::ExitFunction, exec_exit_function);
  set(StmtKind::GoTo, exec_goto);
  set(StmtKind::OnError, exec_on_error);
  set(StmtKind::OnErrorGoTo, exec_on_error_goto);
  set(StmtKind::ErrClear, exec_err_clear);
  set(StmtKind::ErrRaise, exec_err_raise);
  set(StmtKind::Resume, exec_resume);
  set(StmtKind::DebugPrint, exec_debug_print);
  set(StmtKind::DebugAssert, exec_debug_assert);
  set(StmtKind::MsgBox, exec_msgbox);
  set(StmtKind::Unsupported, exec_unsupported);
  set(StmtKind::DimVariant, exec_dim_variant);
  set(StmtKind::DimArray, exec_dim_array);
  set(StmtKind::DimTyped, exec_dim_typed);
  set(StmtKind::DimNew, exec_dim_new);
  set(StmtKind::DimTypedArray, exec_dim_typed_array);
  set(StmtKind::StaticDeclare, exec_static_declare);
  set(StmtKind::ConstDeclare, exec_const_declare);
  set(StmtKind::IndexedAssign, exec_indexed_assign);
  set(StmtKind::ElementFieldAssign, exec_element_field_assign);
  set(StmtKind::ArrayElementAssign, exec_array_element_assign);
  set(StmtKind::ReDim, exec_redim);
  set(StmtKind::ReDimMember, exec_redim_member);
  set(StmtKind::Erase, exec_erase);
  set(StmtKind::CellsWrite, exec_cells_write);
  set(StmtKind::RangeWrite, exec_range_write);
  set(StmtKind::RangeOffsetWrite, exec_range_offset_write);
  set(StmtKind::ObjectCellsWrite, exec_object_cells_write);
  set(StmtKind::SheetRangeWrite, exec_sheet_range_write);
  set(StmtKind::RangeClear, exec_range_clear);
  set(StmtKind::RangeDelete, exec_range_delete_statement);
  set(StmtKind::RangeInsert, exec_range_insert_statement);
  set(StmtKind::RowColumnDelete, exec_row_column_delete);
  set(StmtKind::RowColumnInsert, exec_row_column_insert);
  set(StmtKind::RangeSort, exec_range_sort);
  set(StmtKind::RangeAutoFilter, exec_range_autofilter);
  set(StmtKind::RangeNameWrite, exec_range_name_write);
  set(StmtKind::NamesAdd, exec_names_add);
  set(StmtKind::RangeCopy, exec_range_copy);
  set(StmtKind::ObjectRangeCopy, exec_object_range_copy);
  set(StmtKind::RangePaste, exec_range_paste);
  set(StmtKind::SheetPaste, exec_sheet_paste);
  set(StmtKind::ApplicationPropertyWrite, exec_application_property_write);
  set(StmtKind::RangePropertyWrite, exec_range_property_write);
  set(StmtKind::RowColumnPropertyWrite, exec_row_column_property_write);
  // Nothing is checked here: a kind left without a set call still gets this far, and the
  // static_assert below is what stops the build.
  return t;
}

// Being constexpr forces the compiler to build the table, which lets the static_assert read it and
// kStatementHandlers start from a constant.
constexpr StmtTable kTable = make_table();

// Tests that the table is filled, not that the pairs are right: with exec_exit_for and
// exec_exit_do swapped, both kinds would still have a handler and the build would pass. The
// pairing in make_table has to be checked by eye.
static_assert(kTable.complete(), "every statement kind needs its handler in the table");

}  // namespace

// Stands outside the unnamed namespace so that other source files can link to it; a const at
// namespace scope is internal unless an earlier declaration makes it extern. With constinit the
// array is filled before any dynamic initialisation runs, so no start-up order can find it empty.
constinit const std::array<StmtHandler, kStmtKindCount> kStatementHandlers = kTable.handlers;

}  // namespace vorpane
