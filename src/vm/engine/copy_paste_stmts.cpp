/*
 * Runs the statements that copy cells and paste them, and sets and reads Application properties. A
 * copy resolves its source to a sheet and areas, puts those on the clipboard kept in the VM state,
 * and pastes at once when a Destination was written. Without one, the clipboard waits for a later
 * paste statement, and setting CutCopyMode to a false value empties it. PasteSpecial arguments are
 * first turned into one options value, which decides between pasting content and pasting only
 * formats or column widths. Failures travel back as Results, and a handler stops at the first one
 * without undoing the steps before it.
 */
#include "vm/engine/copy_paste_stmts.h"

#include "parser/object_model_stmt_parser.h"
#include "parser/parse_try.h"

#include "types/address.h"
#include "types/vba_array.h"
#include "vm/engine/expr_eval.h"
#include "vm/engine/module_code.h"
#include "vm/engine/variables.h"
#include "vm/engine/vba_conversions.h"
#include "vm/engine/vba_messages.h"
#include "vm/objects/clipboard_paste.h"
#include "vm/workbook_ops/vm_recalc.h"
#include "vm/objects/object_messages.h"
#include "vm/objects/range_addressing.h"
#include "vm/objects/sheet_refs.h"
#include "vm/objects/with_targets.h"
#include "vm/vm_state.h"
#include "vm/workbook_ops/sheet_edits.h"
#include "workbook/cell_styles.h"
#include "workbook/sheet_registry.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

namespace vorpane {
namespace {

// A paste at an address text: one area of a sheet the text names ("Sheet2!D1") on that sheet, any
// other text on the active sheet as range_paste reads it.
Result<void> paste_at_text(VmState& state, std::string_view destination, bool transpose, PasteContent content,
                          PasteOperation operation = PasteOperation::None) {
  // The '!' only makes the text a candidate: it must also parse, and to exactly one area.
  // "Sheet2!D1" goes to its own sheet here, while a text that fails to parse or names two areas
  // falls through to range_paste unchanged.
  if (destination.find('!') != std::string_view::npos) {
    if (auto range = parse_address_text(state, destination); range && range->areas.size() == 1) {
      return range_paste_on_sheet(state, range->sheet, cell_rect_text(range->areas.front()), transpose, content,
                                  operation);
    }
  }
  return range_paste(state, destination, transpose, content, operation);
}

// A Destination:= argument pastes everything that was just copied, never transposed.
Result<void> paste_destination(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  // A copy without Destination is complete at this point, so success is returned and the clipboard
  // keeps the cells for a later paste.
  if (stmt.destination().absent()) return {};
  return paste_at_text(state, code.text(stmt.destination()), false, PasteContent::All);
}

}  // namespace

Result<void> exec_range_copy(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  // The source text serves three ends: it is resolved to the range, quoted in the failure message,
  // and handed to the clipboard along with the areas.
  const std::string_view source = code.text(stmt.address());
  const auto range = resolve_range_object(state, source);
  if (!range) return fail(msg_copy_invalid_source(source));
  // The copy must succeed before the destination is looked at; otherwise the paste would work from
  // whatever the clipboard held earlier.
  if (auto copied = range_copy_to_clipboard(state, range->sheet, range->areas, std::string(source)); !copied) {
    return copied;
  }
  return paste_destination(state, code, stmt);
}

// Does for a range held in a variable what exec_range_copy does for an address text. The checks
// run from general to specific: the symbol must be an object variable, it must hold an object,
// that object must be a range, and the range must have an area.
Result<void> exec_object_range_copy(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  const std::string_view name = code.text(stmt.object());
  const Symbol symbol = resolve_symbol(state.program.symbols, code, stmt.object());
  if (auto ok = require_object_var(state, symbol); !ok) return fail(std::move(ok.error()));
  const auto object = lookup_object_var(state, symbol);
  if (!object) return fail(kMsgObjectRequired);
  auto range = expect_range(*object, "Copy");
  if (!range) return fail(std::move(range.error()));
  if (range->areas.empty()) return fail("Range has no areas");
  // No address was written in the statement, so the variable's name in angle brackets stands where
  // the source text would: rng gives "<rng>".
  if (auto copied = range_copy_to_clipboard(state, range->sheet, range->areas, fmt::format("<{}>", name), true); !copied) {
    return copied;
  }
  return paste_destination(state, code, stmt);
}

// Reads the arguments in parameter order, and a failure keeps the later ones from being evaluated.
// An argument left out is never evaluated and leaves the default in place: paste everything, no
// operation, no transpose.
Result<PasteSpecialOptions> paste_special_options(VmState& state, const ModuleCode& code, ExprId paste,
                                                  ExprId operation, ExprId skip_blanks, ExprId transpose) {
  PasteSpecialOptions out;
  const auto number = [&](ExprId e) -> Result<int64_t> {
    auto v = vm_eval_expr(state, code, e);
    if (!v) return fail(std::move(v.error()));
    auto n = vba_value_to_number(*v);
    if (!n) return fail(std::move(n.error()));
    return static_cast<int64_t>(*n);
  };
  if (paste != kNoExpr) {
    VP_TRY_ASSIGN(int64_t kind, number(paste));
    // xlPasteAll, xlPasteAllUsingSourceTheme and xlPasteAllMergingConditionalFormats bring
    // everything; xlPasteAllExceptBorders, comments and validation are refused rather than pasted
    // without what they name.
    enum class Kind : uint8_t { Content, Formats, Widths };
    struct PasteKind {
      int64_t number;
      Kind kind;
      PasteContent content;
    };
    // Several numbers may share one outcome: -4104, 13 and 14 all give Content with All. In the
    // Formats and Widths rows the content is only a filler, because exec_range_paste tests those
    // two flags before it uses the content.
    static constexpr PasteKind kKinds[] = {
        {-4104, Kind::Content, PasteContent::All},      {13, Kind::Content, PasteContent::All},
        {14, Kind::Content, PasteContent::All},         {-4123, Kind::Content, PasteContent::Formulas},
        {-4163, Kind::Content, PasteContent::Values},
        {11, Kind::Content, PasteContent::FormulasAndNumberFormats},
        {12, Kind::Content, PasteContent::ValuesAndNumberFormats},
        {-4122, Kind::Formats, PasteContent::All},      {8, Kind::Widths, PasteContent::All}};
    const auto* found = std::find_if(std::begin(kKinds), std::end(kKinds),
                                     [&](const PasteKind& k) { return k.number == kind; });
    if (found == std::end(kKinds)) {
      return fail(fmt::format("Range.PasteSpecial: Paste:={} (comments, validation, or all but the borders) "
                              "is not supported", kind));
    }
    out.content = found->content;
    // Both flags come from the same row's kind, so at most one is true: -4122 sets formats_only, 8
    // sets widths_only, and 12 sets neither.
    out.formats_only = found->kind == Kind::Formats;
    out.widths_only = found->kind == Kind::Widths;
  }
  if (operation != kNoExpr) {
    VP_TRY_ASSIGN(int64_t op, number(operation));
    // xlPasteSpecialOperationNone, then Add (xlAdd), Subtract, Multiply and Divide.
    static constexpr std::pair<int64_t, PasteOperation> kOperations[] = {
        {-4142, PasteOperation::None},   {2, PasteOperation::Add},      {3, PasteOperation::Subtract},
        {4, PasteOperation::Multiply},   {5, PasteOperation::Divide}};
    const auto* found = std::find_if(std::begin(kOperations), std::end(kOperations),
                                     [&](const auto& entry) { return entry.first == op; });
    // An unknown operation number fails rather than counting as None, which would overwrite the
    // destination instead of combining with it.
    if (found == std::end(kOperations)) return fail(std::string(kMsgInvalidProcedureCall));
    out.operation = found->second;
  }
  if (skip_blanks != kNoExpr) {
    // The expression is evaluated even though only a false result is accepted, so its own failure
    // is reported and its calls take effect.
    auto v = vm_eval_expr(state, code, skip_blanks);
    if (!v) return fail(std::move(v.error()));
    if (vba_value_is_truthy(*v)) return fail("Range.PasteSpecial: SkipBlanks:=True is not supported");
  }
  if (transpose != kNoExpr) {
    auto v = vm_eval_expr(state, code, transpose);
    if (!v) return fail(std::move(v.error()));
    out.transpose = vba_value_is_truthy(*v);
  }
  // This waits until all the arguments are read, since it judges their values and not their
  // presence: Transpose:=False or Operation:=-4142 passes. The formats and widths path takes
  // neither setting, so without these two tests they would be dropped silently.
  if (out.formats_only && (out.transpose || out.operation != PasteOperation::None)) {
    return fail("Range.PasteSpecial: Paste:=xlPasteFormats with Transpose or an Operation is not supported");
  }
  if (out.widths_only && (out.transpose || out.operation != PasteOperation::None)) {
    return fail("Range.PasteSpecial: Paste:=xlPasteColumnWidths with Transpose or an Operation is not supported");
  }
  return out;
}

namespace {

// PasteSpecial Paste:=xlPasteFormats or xlPasteColumnWidths at an address text: each of its areas
// takes the copied cells' formats or columns' widths, on the sheet the text names or the active one.
Result<void> paste_looks_at_text(VmState& state, std::string_view destination, bool widths) {
  const std::optional<RangeRef> target = parse_address_text(state, destination);
  if (!target) return fail(msg_paste_invalid_range(destination));
  // The areas are handled one after another, and the first failure ends the loop, so later areas
  // are not reached.
  for (const CellRect& area : target->areas) {
    VP_TRY(widths ? range_paste_column_widths(state, target->sheet, area, destination)
                  : range_paste_formats(state, target->sheet, area, destination));
  }
  return {};
}

}  // namespace

Result<void> exec_range_paste(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  VP_TRY_ASSIGN(PasteSpecialOptions options,
                paste_special_options(state, code, stmt.e[1], stmt.e[2], stmt.e[3], stmt.option()));
  // Formats and widths must branch off before paste_at_text, which receives only content,
  // transpose and operation and would paste their filler content, All.
  if (options.formats_only || options.widths_only) {
    return paste_looks_at_text(state, code.text(stmt.address()), options.widths_only);
  }
  return paste_at_text(state, code.text(stmt.address()), options.transpose, options.content, options.operation);
}

Result<void> exec_sheet_paste(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  auto sheet = resolve_worksheet_name(state, code, stmt.sheet());
  if (!sheet) return fail(std::move(sheet.error()));
  if (auto ok = require_sheet(state, sheet->display, sheet->key); !ok) return fail(std::move(ok.error()));
  // Without Destination the clipboard goes to the selection, which must be on that sheet.
  std::string destination;
  if (stmt.destination().absent()) {
    // The selection may hold something other than a range, in which case get_if gives null. Sheets
    // are compared by key, not by display name.
    const auto* selected = std::get_if<RangeRef>(&state.run.selection);
    if (selected == nullptr || selected->sheet != sheet->key || selected->areas.empty()) {
      return fail(std::string(kMsgApplicationDefinedError));
    }
    // Only the first area of a selection with several is used as the destination.
    destination = cell_rect_text(selected->areas.front());
  } else {
    destination = std::string(code.text(stmt.destination()));
  }
  // The paste is bound to the sheet the statement names, whichever sheet is active, and is never
  // transposed.
  return range_paste_on_sheet(state, sheet->key, destination, false);
}

namespace {

// The Application properties that change only the screen or the user interface: setting them
// has nothing to do here.
constexpr char kMsgCalculationValue[] = "Unable to set the Calculation property of the Application class";

// The comparison is exact and the list is lower-case, so callers must pass the name lower-cased:
// "cursor" matches, "Cursor" does not.
bool is_screen_only_application_property(std::string_view property) {
  static constexpr std::string_view kProperties[] = {
      "screenupdating", "displayalerts", "statusbar",      "displaystatusbar", "cursor",       "interactive",
      "displayformulabar", "windowstate", "caption",       "asktoupdatelinks", "displayfullscreen",
      "displayscrollbars", "displaycommentindicator", "enableanimations", "printcommunication",
  };
  for (std::string_view p : kProperties) {
    if (p == property) return true;
  }
  return false;
}

}  // namespace

// The names are matched in lower case. The screen-only test comes last, so a name reaches the
// refusal only after every supported one has been ruled out.
Result<void> application_property_set(VmState& state, std::string_view property, const Value& value) {
  if (property == "enableevents") {
    state.flags.events_enabled = vba_value_is_truthy(value);
  } else if (property == "cutcopymode") {
    // Only a false value acts, by dropping the copied cells; a true one succeeds and leaves the
    // clipboard as it was.
    if (!vba_value_is_truthy(value)) state.run.clipboard.reset();
  } else if (property == "calculation") {
    auto mode = vba_value_to_number(value);
    // A value that can't be read as a number fails with the conversion's error; a number outside
    // the three accepted ones, such as 7, gets the Calculation message below.
    if (!mode) return fail(std::move(mode.error()));
    // xlCalculationSemiautomatic (2) leaves data tables to the user: manual, as far as a run sees.
    if (*mode == -4105) return set_calculation_suspended(state, false);
    if (*mode == -4135 || *mode == 2) return set_calculation_suspended(state, true);
    return fail(std::string(kMsgCalculationValue));
  } else if (!is_screen_only_application_property(property)) {
    // A property that would change what a run computes is not passed over as if it had been set.
    return fail(member_not_supported_message("Application", property));
  } else {
    note_screen_only_statement(state);
  }
  return {};
}

Result<Value> application_property_get(const VmState& state, std::string_view property) {
  // Only a suspended flag is stored, not the number that was set, so after Calculation = 2 this
  // reads back -4135.
  if (property == "calculation") return Value::integer(state.flags.calculation_suspended ? -4135 : -4105);
  if (property == "enableevents") return Value::boolean(state.flags.events_enabled);
  return fail(member_not_supported_message("Application", property));
}

Result<void> exec_application_property_write(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  // The value is evaluated before the property name is examined, so a failing expression is
  // reported ahead of an unsupported property, and its calls have already run when the property is
  // refused.
  auto value = vm_eval_expr(state, code, stmt.value());
  if (!value) return fail(std::move(value.error()));
  return application_property_set(state, code.text(stmt.property()), *value);
}

}  // namespace vorpane
