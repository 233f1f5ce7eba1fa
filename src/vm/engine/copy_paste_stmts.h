// The statements that copy cells to the VM's clipboard and paste them (Range(a).Copy, rng.Copy,
// Range(a).Paste and PasteSpecial, Worksheets(x).Paste), and Application property writes.
#pragma once

#include "vm/objects/clipboard_paste.h"

#include "parser/stmt.h"
#include "types/result.h"
#include "types/value.h"

#include <string_view>

namespace vorpane {

struct VmState;
class ModuleCode;

// Range.PasteSpecial's arguments (kNoExpr where left out): xlPasteAll (and the kinds that differ
// from it only in themes and conditional formats) pastes everything, xlPasteFormulas the values and
// formulas, xlPasteValues the values alone, both of them with number formats too, xlPasteFormats
// the formats alone and xlPasteColumnWidths the widths alone; comments, validation, all but the
// borders and SkipBlanks:=True are refused; Operation gives the arithmetic done with what the
// destination holds.
struct PasteSpecialOptions {
  PasteContent content = PasteContent::All;
  bool formats_only = false;
  bool widths_only = false;
  bool transpose = false;
  PasteOperation operation = PasteOperation::None;
};
Result<PasteSpecialOptions> paste_special_options(VmState& state, const ModuleCode& code, ExprId paste,
                                                  ExprId operation, ExprId skip_blanks, ExprId transpose);

// The statement handlers (stmt_table.cpp).
Result<void> exec_range_copy(VmState& state, const ModuleCode& code, const Stmt& stmt);
Result<void> exec_object_range_copy(VmState& state, const ModuleCode& code, const Stmt& stmt);
Result<void> exec_range_paste(VmState& state, const ModuleCode& code, const Stmt& stmt);
Result<void> exec_sheet_paste(VmState& state, const ModuleCode& code, const Stmt& stmt);
Result<void> exec_application_property_write(VmState& state, const ModuleCode& code, const Stmt& stmt);

// Application.<property> = value (also inside With Application): EnableEvents and CutCopyMode act,
// Calculation takes xlCalculationAutomatic, xlCalculationManual or xlCalculationSemiautomatic
// (any other value fails as Excel fails, error 1004), the properties that change only the screen
// or the user interface do nothing, and any other property fails with error 438 naming it.
Result<void> application_property_set(VmState& state, std::string_view property, const Value& value);
// x = Application.<property>: Calculation (xlCalculationManual while suspended, else
// xlCalculationAutomatic) and EnableEvents; the others are not held, error 438 naming them.
Result<Value> application_property_get(const VmState& state, std::string_view property);

}  // namespace vorpane
