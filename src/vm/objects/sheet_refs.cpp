/*
 * Turns the expressions that name a worksheet into a SheetName, a lookup key paired with the text
 * shown in messages, and carries out Worksheets.Add, Worksheet.Delete and Worksheet.Move on top of
 * that. resolve_worksheet_name dispatches on the expression's kind: variables go through the
 * object they hold, and most other expressions are evaluated and read as a tab position or a name.
 * A position is checked against the tab order at once, but a name is passed on unchecked, so code
 * that needs the sheet to exist calls require_sheet afterwards. Failed lookups record their
 * details in the state before the error is returned. Add and Move settle their arguments and
 * anchor sheet before they change the workbook.
 */
#include "vm/objects/sheet_refs.h"

#include "vm/objects/implicit_objects.h"

#include "types/unicode.h"
#include "types/vba_array.h"
#include "types/unicode_case.h"
#include "vm/engine/expr_eval.h"
#include "vm/engine/failure_records.h"
#include "vm/engine/module_code.h"
#include "vm/engine/variables.h"
#include "vm/engine/vba_conversions.h"
#include "vm/engine/vba_messages.h"
#include "vm/objects/object_expr_eval.h"
#include "vm/objects/workbook_refs.h"
#include "vm/workbook_ops/sheet_access.h"
#include "vm/vm_state.h"
#include "vm/workbook_ops/sheet_edits.h"
#include "workbook/sheet_registry.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <variant>

namespace vorpane {
namespace {

std::string msg_sheet_index_not_found(std::string_view index) { return fmt::format("Sheet index {} not found", index); }
std::string msg_sheets_add_argument(std::string_view name) {
  return fmt::format("Worksheets.Add has no argument named '{}'", name);
}
constexpr char kMsgSheetsAddArgumentCount[] = "Worksheets.Add takes at most 4 arguments (Before, After, Count, Type)";
constexpr char kMsgSheetsAddBeforeAndAfter[] = "Worksheets.Add takes Before or After, not both";
constexpr char kMsgSheetsAddCount[] = "Worksheets.Add adds one sheet at a time: Count must be 1";
constexpr char kMsgSheetsAddType[] = "Worksheets.Add adds worksheets only: Type must be xlWorksheet";
constexpr int64_t kXlWorksheet = -4167;

// What a worksheet variable holding something other than a Worksheet reports.
std::string msg_not_a_worksheet(std::string_view name, const ObjectRef& object) {
  return std::visit(
      [&](const auto& o) -> std::string {
        using T = std::decay_t<decltype(o)>;
        // A variable holding Nothing gets the general "object not set" message, without the
        // variable's name.
        if constexpr (std::is_same_v<T, NothingRef>) {
          return kMsgObjectNotSet;
        } else if constexpr (std::is_same_v<T, RangeRef>) {
          return fmt::format("'{}' is a Range object, not a Worksheet", name);
        } else if constexpr (std::is_same_v<T, CollectionRef>) {
          return fmt::format("'{}' is a Collection object, not a Worksheet", name);
        } else if constexpr (std::is_same_v<T, DictionaryRef>) {
          return fmt::format("'{}' is a Dictionary object, not a Worksheet", name);
        } else if constexpr (std::is_same_v<T, ClassInstanceRef>) {
          return fmt::format("'{}' is a class-module object, not a Worksheet", name);
        } else if constexpr (std::is_same_v<T, WorksheetFunctionRef>) {
          return fmt::format("'{}' is the WorksheetFunction object, not a Worksheet", name);
        } else if constexpr (std::is_same_v<T, WorkbookRef>) {
          return fmt::format(
              "'{}' is a Workbook object — use '{}.Worksheets(name)', not '.Range(...)'/'.Cells(...)' directly", name,
              name);
        } else {
          // A new alternative in ObjectRef stops compilation here until it is given a branch and a
          // message of its own.
          static_assert(std::is_same_v<T, WorksheetRef>);
          return {};  // not reached: a Worksheet is accepted by the caller
        }
      },
      object);
}

// The object a worksheet variable operand names: the variable's, or what the object Function named
// without parentheses gives (GetSheet.Range("A1")).
Result<ObjectRef> worksheet_var_object(VmState& state, const ModuleCode& code, const ExprNode& node) {
  // A variable holding an object wins over a Function of the same name; the Function is tried only
  // when the lookup finds none.
  const Symbol symbol = resolve_symbol(state.program.symbols, code, node.name());
  if (std::optional<ObjectRef> object = lookup_object_var(state, symbol)) return std::move(*object);
  if (auto called = bare_object_function(state, code, symbol)) return std::move(*called);
  // A name that holds no object at all (no sheet has it as its code name, no variable was Set) is
  // used as an object it is not.
  return fail(kMsgObjectRequired);
}

// `name` serves only the error message. A WorksheetRef carries just a key, so that key also
// becomes the display text, and it is checked first because the sheet may have been deleted since
// the variable was Set.
Result<SheetName> worksheet_of_object(const VmState& state, std::string_view name, const ObjectRef& object) {
  if (const auto* sheet = std::get_if<WorksheetRef>(&object)) {
    if (auto live = require_live_worksheet(state, sheet->sheet); !live) return fail(std::move(live.error()));
    return SheetName{sheet->sheet, sheet->sheet};
  }
  return fail(msg_not_a_worksheet(name, object));
}

Result<SheetName> worksheet_var_name(VmState& state, const ModuleCode& code, const ExprNode& node) {
  auto object = worksheet_var_object(state, code, node);
  if (!object) return fail(std::move(object.error()));
  return worksheet_of_object(state, code.text(node.name()), *object);
}

// Any other expression, by its value (sheet_name_of_value); a position outside the tab order
// fails, recording what the diagnosis tells.
Result<SheetName> evaluated_sheet_name(VmState& state, const ModuleCode& code, ExprId expr) {
  // sheet_name_of_value gives nothing only for a number outside the tab order, so the failure
  // below is about positions: Worksheets(5) in a workbook of three sheets reports "Sheet index 5
  // not found". A text that names no sheet passes through here as a SheetName.
  auto value = vm_eval_expr(state, code, expr);
  if (!value) return fail(std::move(value.error()));
  if (auto name = sheet_name_of_value(state, *value)) return std::move(*name);
  // The number is reported as the macro gave it, not as the rounded position that was looked up.
  const std::string written = value->is_integer() ? std::to_string(value->as_integer()) : vba_value_to_text(*value);
  WorksheetNotFound detail;
  detail.expression = fmt::format("Worksheets({})", written);
  detail.requested = written;
  detail.available = state.workbook.sheet_order;
  record_failure_details(state, std::move(detail));
  return fail(msg_sheet_index_not_found(written));
}

// The sheet a Before:= or After:= argument of Worksheets.Add names: a Worksheet object, or any
// sheet reference; it must exist.
Result<SheetKey> add_anchor_sheet(VmState& state, const ModuleCode& code, ExprId id) {
  // An expression that yields an object is settled here and must be a Worksheet; only one that
  // yields no object falls through to being read as a sheet name or position.
  if (auto object = object_of_expression(state, code, id)) {
    if (!*object) return fail(std::move(object->error()));
    const auto* sheet = std::get_if<WorksheetRef>(&**object);
    if (sheet == nullptr) return fail(kMsgTypeMismatch);
    // A reference to a deleted sheet fails as a subscript error here, unlike in
    // worksheet_of_object, which reports that an object is required.
    if (!state.workbook.sheets.contains(sheet->sheet)) return fail(kMsgSubscriptOutOfRange);
    return sheet->sheet;
  }
  auto name = resolve_worksheet_name(state, code, id);
  if (!name) return fail(std::move(name.error()));
  if (auto exists = require_sheet(state, name->display, name->key); !exists) return fail(std::move(exists.error()));
  return std::move(name->key);
}

// Add's arguments in its own order, by position or by name.
constexpr std::string_view kAddParameters[] = {"before", "after", "count", "type"};

Result<int64_t> add_whole_number(VmState& state, const ModuleCode& code, ExprId id) {
  auto value = vm_eval_expr(state, code, id);
  if (!value) return fail(std::move(value.error()));
  auto number = vba_value_to_number(*value);
  if (!number) return fail(std::move(number.error()));
  // Rounds to the nearest whole number, halves to the even one, so a Count of 1.4 passes as 1
  // while 1.5 becomes 2 and is refused.
  return static_cast<int64_t>(std::nearbyint(*number));
}

// Worksheets.Add: a new sheet named by the first free SheetN, placed before Before, after After, or
// (with neither) before the active sheet, and made the active sheet.
Result<SheetName> add_worksheet(VmState& state, const ModuleCode& code, std::span<const ExprId> args) {
  // One slot per entry of kAddParameters, in the same order; kNoExpr marks an argument that was
  // not given.
  ExprId given[std::size(kAddParameters)] = {kNoExpr, kNoExpr, kNoExpr, kNoExpr};
  for (size_t i = 0; i < args.size(); ++i) {
    const ExprNode& arg = code.expr(args[i]);
    // An omitted argument still takes up its position: in Add(, ws) the sheet is at index 1 and so
    // lands in After.
    if (arg.kind == ExprKind::OmittedArg) continue;
    if (arg.kind == ExprKind::NamedArg) {
      const std::string name = unicode_to_lower(code.text(arg.name()));
      // The name was lower-cased above, so kAddParameters must stay in lower case for the match to
      // work.
      const auto* slot = std::find(std::begin(kAddParameters), std::end(kAddParameters), name);
      if (slot == std::end(kAddParameters)) return fail(msg_sheets_add_argument(code.text(arg.name())));
      given[slot - std::begin(kAddParameters)] = arg.value();
      continue;
    }
    if (i >= std::size(kAddParameters)) return fail(kMsgSheetsAddArgumentCount);
    given[i] = args[i];
  }
  const auto [before, after, count, type] = given;
  if (before != kNoExpr && after != kNoExpr) return fail(kMsgSheetsAddBeforeAndAfter);
  std::optional<SheetKey> anchor;
  if (before != kNoExpr || after != kNoExpr) {
    auto key = add_anchor_sheet(state, code, before != kNoExpr ? before : after);
    if (!key) return fail(std::move(key.error()));
    anchor = std::move(*key);
  }
  if (count != kNoExpr) {
    auto n = add_whole_number(state, code, count);
    if (!n) return fail(std::move(n.error()));
    if (*n != 1) return fail(kMsgSheetsAddCount);
  }
  if (type != kNoExpr) {
    auto t = add_whole_number(state, code, type);
    if (!t) return fail(std::move(t.error()));
    if (*t != kXlWorksheet) return fail(kMsgSheetsAddType);
  }
  WorkbookState& wb = state.workbook;
  // The last check that can refuse the call, made while the workbook is still unchanged.
  if (auto ok = check_room_for_sheet(wb); !ok) return fail(std::move(ok.error()));
  // sheet_position counts from 1 and add_sheet's position from 0, hence the subtraction below.
  // With tabs A, B, C, Before:=B gives 2 - 1 = 1, and After:=B adds one to give 2, between B and
  // C. If the anchor has no position, the sheet goes to the end.
  const std::optional<size_t> anchor_position = sheet_position(wb, anchor ? *anchor : wb.active_sheet);
  size_t position = anchor_position ? *anchor_position - 1 : wb.sheet_order.size();
  if (anchor_position && after != kNoExpr) ++position;
  // The search starts one past the number of sheets, so lower free numbers are not tried: a
  // workbook holding only Data and Input gets Sheet3, or Sheet4 if Sheet3 is taken.
  uint64_t n = wb.sheets.size() + 1;
  std::string name = fmt::format("Sheet{}", n);
  while (wb.sheets.contains(sheet_key_of(name))) name = fmt::format("Sheet{}", ++n);
  // Built before the sheet is added, so that nothing can fail once it is there.
  SheetName added{sheet_key_of(name), name};
  // A copy, because activating the sheet consumes the key while `added` must keep its own for the
  // return.
  SheetKey active = added.key;
  // The new sheet takes the next free code name, and its A1 is selected, as in Excel.
  RunObjects objects = run_objects_with_added_sheet(state, added.key);
  add_sheet(wb, name, position);
  state.flags.sheet_order_changed = true;
  activate_sheet_key(state, std::move(active));
  install_run_objects(state, std::move(objects));
  return added;
}

}  // namespace

// The test is by key alone, so a reference to a deleted sheet counts as live again once another
// sheet has the same key.
Result<void> require_live_worksheet(const VmState& state, std::string_view sheet_key) {
  if (!state.workbook.sheets.contains(sheet_key)) return fail(kMsgObjectRequired);
  return {};
}

Result<void> worksheet_delete(VmState& state, std::string_view sheet_key) {
  if (auto live = require_live_worksheet(state, sheet_key); !live) return live;
  return delete_sheet(state, sheet_key, lookup_sheet_alias(state, sheet_key));
}

// Finds the anchor sheet, then turns Before or After into an index among the remaining sheets for
// move_sheet. Exactly one of the two must be given.
Result<void> worksheet_move(VmState& state, const ModuleCode& code, std::string_view sheet_key,
                            std::span<const ExprId> args) {
  // Before, then After, by position or by name.
  ExprId given[2] = {kNoExpr, kNoExpr};
  for (size_t i = 0; i < args.size(); ++i) {
    const ExprNode& arg = code.expr(args[i]);
    if (arg.kind == ExprKind::OmittedArg) continue;
    if (arg.kind == ExprKind::NamedArg) {
      const std::string name = unicode_to_lower(code.text(arg.name()));
      if (name != "before" && name != "after") return fail(fmt::format("Worksheet.Move has no argument {}", name));
      given[name == "after" ? 1 : 0] = arg.value();
      continue;
    }
    if (i >= 2) return fail("Worksheet.Move takes at most 2 arguments (Before, After)");
    given[i] = args[i];
  }
  const auto [before, after] = given;
  if (before != kNoExpr && after != kNoExpr) return fail("Worksheet.Move takes Before or After, not both");
  if (before == kNoExpr && after == kNoExpr) {
    return fail("Worksheet.Move without Before or After (into a new workbook) is not supported");
  }
  auto anchor = add_anchor_sheet(state, code, before != kNoExpr ? before : after);
  if (!anchor) return fail(std::move(anchor.error()));
  WorkbookState& wb = state.workbook;
  // This must come before the search below: the moved sheet is taken out of `others`, so as its
  // own anchor it would not be found.
  if (*anchor == sheet_key) return {};  // before or after itself: where it is
  // The position among the other sheets, which move_sheet inserts at.
  std::vector<SheetKey> others = wb.sheet_order;
  std::erase(others, SheetKey(sheet_key));
  const auto at = std::find(others.begin(), others.end(), *anchor);
  if (at == others.end()) return fail(kMsgSubscriptOutOfRange);
  // With tabs A, B, C, D, moving A after C leaves B, C, D, where C is at 1; adding one gives 2,
  // and the order becomes B, C, A, D.
  const uint64_t index = static_cast<uint64_t>(at - others.begin()) + (after != kNoExpr ? 1 : 0);
  return move_sheet(state, sheet_key, index);
}

// Numbers are tab positions and everything else is a name by its text, so the text "2" means a
// sheet called 2, not the second tab. Existence is checked for positions only.
std::optional<SheetName> sheet_name_of_value(const VmState& state, const Value& value) {
  if (value.is_integer() || value.is_float()) {
    const std::vector<SheetKey>& order = state.workbook.sheet_order;
    const double number = value.is_integer() ? static_cast<double>(value.as_integer()) : value.as_float();
    const double rounded = std::nearbyint(number);
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    // Halves round to the even number: 2.5 is the second sheet and 3.5 the fourth.
    if (!(rounded >= 1 && rounded <= static_cast<double>(order.size()))) return std::nullopt;
    const size_t position = static_cast<size_t>(rounded) - 1;
    return SheetName{order[position], std::to_string(position + 1)};
  }
  std::string display = vba_value_to_text(value);
  // Braced initialisers run left to right, so the key is made from `display` before `display` is
  // moved from.
  return SheetName{unicode_to_lower(display), std::move(display)};
}

// Resolving can change the workbook: a Worksheets.Add call adds and activates a sheet each time it
// passes through here. Callers should resolve such an expression once and keep the result.
Result<SheetName> resolve_worksheet_name(VmState& state, const ModuleCode& code, ExprId sheet_expr) {
  const ExprNode& node = code.expr(sheet_expr);
  switch (node.kind) {
    case ExprKind::WorkbookSheetRef: {
      // The workbook is evaluated and checked before the sheet expression, so a wrong workbook is
      // reported first and the sheet expression is then not evaluated.
      auto workbook = vm_eval_expr(state, code, node.workbook());
      if (!workbook) return fail(std::move(workbook.error()));
      if (!is_loaded_workbook_ref(state, *workbook)) {
        WorkbookNotFound detail;
        detail.requested = vba_value_to_text(*workbook);
        if (const auto& file = state.workbook.workbook_file_name) detail.available.push_back(*file);
        detail.expression = fmt::format("Workbooks({})", detail.requested);
        detail.suggested = sheet_name_suggestion(detail.requested, detail.available);
        // Built before `detail` is moved into the failure record, since it reads detail.requested.
        std::string message = msg_workbook_not_found(detail.requested);
        record_failure_details(state, std::move(detail));
        return fail(std::move(message));
      }
      return evaluated_sheet_name(state, code, node.sheet());
    }
    case ExprKind::WorksheetVar:
      return worksheet_var_name(state, code, node);
    case ExprKind::ActiveSheetName:
      return SheetName{state.workbook.active_sheet, state.workbook.active_sheet};
    case ExprKind::Call:
      if (code.text(node.name()) == kSheetAddCall) return add_worksheet(state, code, code.expr_list(node.args()));
      return evaluated_sheet_name(state, code, sheet_expr);
    default:
      return evaluated_sheet_name(state, code, sheet_expr);
  }
}

// Unlike resolve_worksheet_name, accepts a variable that holds a Range and hands that Range back
// as the head. The variable's object is fetched once and serves both outcomes, so a Function named
// without parentheses is not called a second time.
Result<CellsHead> resolve_cells_head(VmState& state, const ModuleCode& code, ExprId sheet_expr) {
  const ExprNode& node = code.expr(sheet_expr);
  if (node.kind != ExprKind::WorksheetVar) {
    auto sheet = resolve_worksheet_name(state, code, sheet_expr);
    if (!sheet) return fail(std::move(sheet.error()));
    return CellsHead(std::move(*sheet));
  }
  auto object = worksheet_var_object(state, code, node);
  if (!object) return fail(std::move(object.error()));
  if (auto* range = std::get_if<RangeRef>(&*object)) return CellsHead(std::move(*range));
  auto sheet = worksheet_of_object(state, code.text(node.name()), *object);
  if (!sheet) return fail(std::move(sheet.error()));
  return CellsHead(std::move(*sheet));
}

// `key` decides whether the sheet exists; `display` is used only for the message, the recorded
// expression and the suggestion.
Result<void> require_sheet(VmState& state, std::string_view display, std::string_view key) {
  if (state.workbook.sheets.contains(key)) return {};
  WorksheetNotFound detail;
  detail.expression = fmt::format("Worksheets(\"{}\")", display);
  detail.requested = std::string(display);
  detail.available = sorted_sheet_keys(state.workbook);
  detail.suggested = sheet_name_suggestion(display, detail.available);
  record_failure_details(state, std::move(detail));
  return fail(msg_sheet_not_found(display));
}

std::optional<std::string> sheet_name_suggestion(std::string_view name, std::span<const std::string> candidates) {
  const std::string lowered = unicode_to_lower(name);
  const size_t length = utf8_length(lowered);
  // Names of up to five characters allow two edits, longer ones half their length: "Shet1" may
  // differ by 2, a nine-character name by 4.
  const size_t threshold = length > 5 ? length / 2 : 2;
  const std::string* best = nullptr;
  size_t best_distance = 0;
  for (const std::string& candidate : candidates) {
    const size_t distance = edit_distance(lowered, unicode_to_lower(candidate));
    if (distance > threshold) continue;
    // The strict comparison keeps the earliest candidate on a tie, so the order of `candidates`
    // matters.
    if (best == nullptr || distance < best_distance) {
      best = &candidate;
      best_distance = distance;
    }
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

// Levenshtein distance: the fewest insertions, deletions and substitutions that turn `a` into `b`.
// It counts Unicode scalars rather than bytes, so replacing one accented letter is one edit. Only
// two rows of the table are kept.
size_t edit_distance(std::string_view a, std::string_view b) {
  auto scalars = [](std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) out.push_back(utf8_next(text, pos));
    return out;
  };
  const std::u32string s = scalars(a);
  const std::u32string t = scalars(b);
  std::vector<size_t> previous(t.size() + 1);
  std::vector<size_t> current(t.size() + 1);
  // Turning an empty text into the first j scalars of `t` takes j insertions.
  for (size_t j = 0; j <= t.size(); ++j) previous[j] = j;
  for (size_t i = 1; i <= s.size(); ++i) {
    current[0] = i;
    for (size_t j = 1; j <= t.size(); ++j) {
      // `previous` holds the row for one scalar fewer of `s`, so its entry at j - 1 is the cost
      // before this pair, and equal scalars add nothing.
      const size_t substitution = previous[j - 1] + (s[i - 1] == t[j - 1] ? 0 : 1);
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
    }
    // The finished row becomes `previous`, which is why the result is read from there; with an
    // empty `s` the loop does not run and the answer is the length of `t`.
    std::swap(previous, current);
  }
  return previous[t.size()];
}

std::string lookup_sheet_alias(const VmState& state, std::string_view key) { return sheet_display_name(state.workbook, key); }

}  // namespace vorpane
