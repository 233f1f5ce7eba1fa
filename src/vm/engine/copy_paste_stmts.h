// The statements that copy cells to the VM's clipboard and paste them (Range(a).Copy, rng.Copy,
// Range(a).Paste and PasteSpecial, Worksheets(x).Paste), and Application property writes
// (EnableEvents, CutCopyMode; the others are accepted and ignored).
#pragma once

#include "parser/stmt.h"
#include "types/result.h"

namespace vorpane {

struct VmState;
class ModuleCode;

// Range.PasteSpecial's arguments (kNoExpr where left out): Paste:=xlPasteValues (or with number
// formats) pastes values alone, xlPasteAll and the formula kinds everything; formats, comments,
// validation or column widths alone, an Operation other than none and SkipBlanks:=True are refused.
struct PasteSpecialOptions {
  bool values_only = false;
  bool transpose = false;
};
Result<PasteSpecialOptions> paste_special_options(VmState& state, const ModuleCode& code, ExprId paste,
                                                  ExprId operation, ExprId skip_blanks, ExprId transpose);

// The statement handlers (stmt_table.cpp).
Result<void> exec_range_copy(VmState& state, const ModuleCode& code, const Stmt& stmt);
Result<void> exec_object_range_copy(VmState& state, const ModuleCode& code, const Stmt& stmt);
Result<void> exec_range_paste(VmState& state, const ModuleCode& code, const Stmt& stmt);
Result<void> exec_sheet_paste(VmState& state, const ModuleCode& code, const Stmt& stmt);
Result<void> exec_application_property_write(VmState& state, const ModuleCode& code, const Stmt& stmt);

}  // namespace vorpane
