#include "vm/engine/member_stmts.h"

#include "vm/engine/array_stmts.h"

#include "types/optional_view.h"
#include "vm/engine/cell_delete_stmts.h"
#include "vm/engine/collection_keys.h"
#include "vm/engine/copy_paste_stmts.h"
#include "vm/engine/err_record.h"
#include "vm/engine/expr_eval.h"
#include "vm/engine/flow_messages.h"
#include "vm/engine/flow_stmts.h"
#include "vm/engine/module_code.h"
#include "vm/engine/sheet_expr_eval.h"
#include "vm/engine/stmt_exec.h"
#include "vm/engine/variables.h"
#include "vm/engine/vba_messages.h"
#include "vm/objects/clipboard_paste.h"
#include "vm/objects/collection_items.h"
#include "vm/objects/implicit_objects.h"
#include "vm/objects/object_expr_eval.h"
#include "vm/objects/range_borders.h"
#include "vm/objects/object_messages.h"
#include "vm/objects/range_autofilter_call.h"
#include "vm/objects/range_sort_call.h"
#include "vm/objects/range_styles.h"
#include "vm/objects/range_values.h"
#include "vm/objects/sheet_refs.h"
#include "vm/engine/vba_conversions.h"
#include "vm/objects/with_targets.h"
#include "vm/objects/with_writes.h"
#include "vm/objects/workbook_refs.h"
#include "vm/procedures/class_calls.h"
#include "vm/procedures/class_instances.h"
#include "vm/procedures/instance_release.h"
#include "vm/procedures/class_instances.h"
#include "vm/procedures/class_members.h"
#include "vm/procedures/instance_release.h"
#include "vm/procedures/object_types.h"
#include "vm/procedures/property_calls.h"
#include "vm/value_budgets.h"
#include "vm/workbook_ops/row_col_edits.h"
#include "workbook/grid_limits.h"
#include "vm/vm_state.h"

#include "parser/decl_stmt_parser.h"
#include "parser/object_model_stmt_parser.h"

#include "types/vba_array.h"

#include <fmt/format.h>

#include <cmath>
#include <algorithm>
#include <vector>

namespace vorpane {
namespace {

// The class instance the statement's object names, with the declared type it is held through;
// none when it holds another kind of object (or none). Nothing fails "Object variable or With
// block variable not set".
struct Target {
  uint64_t instance = 0;
  std::optional<std::string> declared_type;
  std::optional<std::string> interface_or_class;
};
Result<std::optional<Target>> instance_target(VmState& state, const ModuleCode& code, TextRef object) {
  auto target = member_object(state, code, object);
  if (!target) return fail(std::move(target.error()));
  if (!*target) return std::optional<Target>();
  if (std::holds_alternative<NothingRef>((*target)->object)) return fail(kMsgObjectNotSet);
  auto instance = held_instance(**target);
  if (!instance) return std::optional<Target>();
  return Target{*instance, (*target)->declared_type, interface_or_class_name(state, **target)};
}

// obj.Member(args) = v where obj is no class instance: a name bound to no object at all is used as
// an object it is not (424); another object has no such member with arguments.
std::string no_instance_message(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  if (stmt.object().present()) {
    auto held = member_object(state, code, stmt.object());
    if (held && !*held && code.text(stmt.object()) == "err") {
      return member_not_supported_message("Err", code.text(stmt.member()));
    }
    if (held && !*held) return kMsgObjectRequired;
  }
  return msg_member_requires_instance(code.text(stmt.member()));
}

std::optional<std::string_view> function_return_type(const ResolvedMember& m) {
  if (m.proc->function != nullptr && m.proc->function->return_type) return *m.proc->function->return_type;
  return std::nullopt;
}

// Dictionary.Add key, item. The statement's slots carry Collection.Add's names (item, key): by
// position the first holds the key and the second the item; by name each holds its own.
Result<void> dictionary_add(VmState& state, const ModuleCode& code, const Stmt& stmt, uint64_t id) {
  if (stmt.before() != kNoExpr || stmt.after() != kNoExpr) return fail(kMsgDictionaryAddArgs);
  const bool named = stmt.named_add_slots() != 0;
  const ExprId key_expr = named ? stmt.key() : stmt.item();
  const ExprId item_expr = named ? stmt.item() : stmt.key();
  if (key_expr == kNoExpr || item_expr == kNoExpr) return fail(kMsgDictionaryAddArgs);
  auto key = vm_eval_expr(state, code, key_expr);
  if (!key) return fail(std::move(key.error()));
  if (!state.run.objects.dictionaries.contains(id)) return fail(kMsgObjectNotSet);
  auto typed = dictionary_key_of_value(*key, state.run.objects.dictionaries.at(id).compare_mode);
  if (!typed) return fail(std::move(typed.error()));
  auto item = collection_item(state, code, item_expr);
  if (!item) return fail(std::move(item.error()));
  if (const auto* value = std::get_if<Value>(&*item)) {
    if (auto checked = check_value_budgets(state, *value); !checked) return checked;
  }
  // The item's evaluation may have run code that dropped the Dictionary: look it up again.
  auto it = state.run.objects.dictionaries.find(id);
  if (it == state.run.objects.dictionaries.end()) return fail(kMsgObjectNotSet);
  DictionaryRecord& record = it->second;
  if (auto budget = check_collection_budget(state.budgets.max_array_elements, record.size()); !budget) {
    return budget;
  }
  if (dictionary_find(record, *typed)) return fail(kMsgDuplicateKey);
  if (auto room = check_dictionary_growth(record, *typed); !room) return room;
  // An entry added drops no reference, so nothing becomes unreachable here: no sweep, whose walk of
  // every object would make a run of adds quadratic.
  dictionary_append(record, DictionaryEntry{std::move(*typed), std::move(*item), std::move(*key)});
  return {};
}

// Collection.Add item, key, before, after: every operand is evaluated before any check of the
// positions, which are those before the insertion.
Result<void> collection_add(VmState& state, const ModuleCode& code, const Stmt& stmt, uint64_t id) {
  auto item = collection_item(state, code, stmt.item());
  if (!item) return fail(std::move(item.error()));
  if (const auto* value = std::get_if<Value>(&*item)) {
    if (auto checked = check_value_budgets(state, *value); !checked) return checked;
  }
  std::optional<std::string> key;
  if (stmt.key() != kNoExpr) {
    auto value = vm_eval_expr(state, code, stmt.key());
    if (!value) return fail(std::move(value.error()));
    auto text = value_to_collection_key(*value);
    if (!text) return fail(std::move(text.error()));
    key = std::move(*text);
  }
  std::optional<Value> before;
  std::optional<Value> after;
  if (stmt.before() != kNoExpr) {
    auto value = vm_eval_expr(state, code, stmt.before());
    if (!value) return fail(std::move(value.error()));
    before = std::move(*value);
  }
  if (stmt.after() != kNoExpr) {
    auto value = vm_eval_expr(state, code, stmt.after());
    if (!value) return fail(std::move(value.error()));
    after = std::move(*value);
    if (before) return fail(kMsgInvalidProcedureCall);
  }
  auto it = state.run.objects.collections.find(id);
  if (it == state.run.objects.collections.end()) return fail(kMsgObjectNotSet);
  if (auto budget = check_collection_budget(state.budgets.max_array_elements, it->second.size()); !budget) {
    return budget;
  }
  if (key && collection_find_key(it->second, *key)) return fail(kMsgDuplicateKey);
  size_t position = it->second.size();
  if (before || after) {
    auto index = collection_key_index(state, id, before ? *before : *after);
    if (!index) return fail(std::move(index.error()));
    position = before ? *index : *index + 1;
  }
  if (auto room = check_collection_growth(it->second, key); !room) return room;
  collection_insert(it->second, position, CollectionElement{std::move(key), std::move(*item)});
  return {};
}

// "'{}(...)' gives no object here: members and items of what it holds are not supported"
std::string msg_value_element_chain(std::string_view name) {
  return fmt::format("'{}(...)' gives no object here: members and items of what it holds are not supported", name);
}

// The name of the element name(args) a chain of members starts from (F().Cells(1, 1), a(1).p.x,
// F()("k")); absent for a chain that starts elsewhere.
TextRef element_root_name(const ModuleCode& code, ObjectId id) {
  const ObjectNode* node = &code.exprs().object(id);
  while ((node->kind == ObjectExprKind::Member || node->kind == ObjectExprKind::MethodCall) && node->base() != kNoObject) {
    node = &code.exprs().object(node->base());
  }
  if (node->kind == ObjectExprKind::Item) return node->object();
  if (node->kind == ObjectExprKind::Call) return node->name();
  return TextRef{};
}

// A chain statement whose element holds a value rather than an object: a record's field in an
// array of records (a(1).p.x = v), an array kept in an array (a(1)(2) = v), what a Function
// without an object type gives. VBA reaches into such values, which this interpreter does not
// model: refused as such, where "Object required" would misname it.
Result<void> require_object_element(VmState& state, const ModuleCode& code, ObjectId source) {
  const TextRef root = element_root_name(code, source);
  if (root.absent()) return {};
  const Symbol name = resolve_symbol(state.program.symbols, code, root);
  if (call_gives_object(state, name) || find_object_var(state, name) != nullptr) return {};
  const bool holds_values = state.run.vars.locals.find(name) != nullptr || lookup_module_value(state, name) != nullptr ||
                            state.program.functions.find(name) != state.program.functions.end();
  if (!holds_values) return {};
  return fail(msg_statement_not_supported(msg_value_element_chain(code.text(root))));
}

// True when the name is a variable holding a record.
bool holds_value(const VmState& state, Symbol name) {
  const Value* held = state.run.vars.locals.find(name);
  if (held == nullptr) held = lookup_module_value(state, name);
  return held != nullptr && held->is_record();
}

// obj.member written alone on a name that holds no object, a Workbook or a Collection: nothing
// here to call. An effect outside the workbook is refused as such; a Workbook or a Collection has
// no such member (438), a name holding a value is not an object, and an undeclared name is no
// object at all (424).
Result<void> skip_member_read(VmState& state, const ModuleCode& code, const Stmt& stmt,
                              const std::optional<ObjectRef>& object = std::nullopt) {
  const std::string_view name = code.text(stmt.object());
  const std::string_view method = code.text(stmt.method());
  if (auto blocked = skip_unsupported_statement(state, member_read_message(name, method)); !blocked) return blocked;
  if (object && std::holds_alternative<WorkbookRef>(*object)) return fail(member_not_supported_message("Workbook", method));
  if (object && std::holds_alternative<CollectionRef>(*object)) {
    return fail(member_not_supported_message("Collection", method));
  }
  if (object || stmt.object().absent()) return fail(msg_statement_not_supported(member_read_message(name, method)));
  if (holds_value(state, resolve_symbol(state.program.symbols, code, stmt.object()))) {
    return fail(msg_statement_not_supported(member_read_message(name, method)));
  }
  // Err is always there: what it lacks is the member.
  if (name == "err") return fail(member_not_supported_message("Err", method));
  return fail(kMsgObjectRequired);
}

// True when the name holds an object (Nothing included).
bool holds_object(VmState& state, const ModuleCode& code, TextRef name) {
  auto held = member_object(state, code, name);
  return !held || held->has_value();
}

Result<void> object_ref_method_call(VmState& state, const ModuleCode& code, const Stmt& stmt, const ObjectRef& object);

// Copy on a range object: onto the clipboard, and pasted at the Destination (by name or by
// position: any range of any sheet) when one is given.
Result<void> range_object_copy(VmState& state, const ModuleCode& code, const RangeRef& range,
                               std::span<const ExprId> args) {
  if (args.size() > 1) return fail(msg_range_argument_count("copy"));
  std::optional<RangeRef> destination;
  if (!args.empty()) {
    ExprId arg = args.front();
    const ExprNode& node = code.expr(arg);
    if (node.kind == ExprKind::NamedArg) {
      if (code.text(node.name()) != "destination") return fail(msg_range_named_argument("copy", code.text(node.name())));
      arg = node.value();
    }
    auto cells = range_of_expression(state, code, arg);
    if (!cells) return fail(std::string(kMsgCopyDestinationForm));
    if (!*cells) return fail(std::move(cells->error()));
    destination = std::move(**cells);
  }
  if (range.areas.empty()) return fail(msg_range_method(std::string_view("copy")));
  if (auto copied = range_copy_to_clipboard(state, range.sheet, range.areas, "<range>", true); !copied) return copied;
  if (!destination) return {};
  if (destination->areas.size() != 1) return fail(kMsgApplicationDefinedError);
  return range_paste_on_sheet(state, destination->sheet, cell_rect_text(destination->areas.front()), false);
}

// rng.PasteSpecial Paste:=xlPasteValues, ... on a range object of any sheet: its first cell (or the
// whole range, for a block) takes the clipboard as Range("a").PasteSpecial does.
Result<void> range_object_paste_special(VmState& state, const ModuleCode& code, const RangeRef& range,
                                        std::span<const ExprId> args) {
  static constexpr std::string_view kNames[] = {"paste", "operation", "skipblanks", "transpose"};
  ExprId slots[4] = {kNoExpr, kNoExpr, kNoExpr, kNoExpr};
  size_t position = 0;
  for (ExprId arg : args) {
    const ExprNode& node = code.expr(arg);
    if (node.kind == ExprKind::NamedArg) {
      size_t at = 0;
      while (at < 4 && kNames[at] != code.text(node.name())) ++at;
      if (at == 4) return fail(msg_range_named_argument("pastespecial", code.text(node.name())));
      slots[at] = node.value();
      continue;
    }
    if (position >= 4) return fail(msg_range_argument_count("pastespecial"));
    if (node.kind != ExprKind::OmittedArg) slots[position] = arg;
    ++position;
  }
  auto options = paste_special_options(state, code, slots[0], slots[1], slots[2], slots[3]);
  if (!options) return fail(std::move(options.error()));
  if (range.areas.size() != 1) return fail(kMsgApplicationDefinedError);
  if (options->formats_only) {
    return range_paste_formats(state, range.sheet, range.areas.front(), cell_rect_text(range.areas.front()));
  }
  if (options->widths_only) {
    return range_paste_column_widths(state, range.sheet, range.areas.front(), cell_rect_text(range.areas.front()));
  }
  return range_paste_on_sheet(state, range.sheet, cell_rect_text(range.areas.front()), options->transpose,
                              options->content, options->operation);
}


// base.member = v on the object a chain of members gives (Cells(1, 1).Offset(0, 1).Value = 3,
// coll(1).Salary = 5): a Range's value, formula or property, a class member or Property Let, a
// Worksheet's property, a Dictionary's item; the cells a member with arguments gives take the value.
Result<void> chain_member_write(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  if (auto ok = require_object_element(state, code, stmt.source()); !ok) return ok;
  // Range("A1").Borders(xlEdgeBottom).LineStyle = v: a member of the cells' borders.
  if (auto borders = borders_of_node(state, code, stmt.source())) {
    if (!*borders) return fail(std::move(borders->error()));
    const StyledCells styled = std::move(**borders);
    const std::string_view member = code.text(stmt.member());
    if (!code.expr_list(stmt.args()).empty()) return fail(fmt::format("Range.Borders.{} is not supported", member));
    auto value = vm_eval_expr(state, code, stmt.value());
    if (!value) return fail(std::move(value.error()));
    return range_borders_write(state, styled.cells, styled.group + "." + std::string(member), *value);
  }
  auto object = vba_object_member(state, code, stmt.source());
  if (!object) return fail(std::move(object.error()));
  return write_object_member(state, code, std::move(*object), stmt.member(), code.expr_list(stmt.args()),
                             stmt.value());
}

// obj.Member(args) = v where the name holds no class instance: d.Item("k") = v, r.Item(2) = v,
// and the same on what the object Function named without parentheses gives (D.Item("k") = v; a
// class instance it gives takes its Property Let), the Function called once.
Result<void> member_let_on_object(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  std::optional<ObjectRef> held;
  if (stmt.object().present()) {
    const Symbol name = resolve_symbol(state.program.symbols, code, stmt.object());
    if (auto called = bare_object_function(state, code, name)) {
      if (!*called) return fail(std::move(called->error()));
      held = std::move(**called);
    } else {
      held = lookup_object_var(state, name);
    }
  }
  if (!held) {
    // d.Item(key) = v and d.Key(old) = new on a Dictionary reached otherwise (a With block's).
    auto keyword = resolve_object_keyword(state, code, stmt.object());
    if (keyword && *keyword && std::holds_alternative<DictionaryRef>(**keyword)) held = std::move(**keyword);
  }
  if (!held) return fail(no_instance_message(state, code, stmt));
  return write_object_member(state, code, std::move(*held), stmt.member(), code.expr_list(stmt.args()), stmt.value());
}

}  // namespace

Result<void> write_object_member(VmState& state, const ModuleCode& code, ObjectRef held, TextRef member_ref,
                                 std::span<const ExprId> args, ExprId value_expr) {
  const std::optional<ObjectRef> object(std::move(held));
  if (std::holds_alternative<NothingRef>(*object)) return fail(kMsgObjectNotSet);
  const std::string_view member = code.text(member_ref);
  if (const auto* instance = std::get_if<ClassInstanceRef>(&*object)) {
    const uint64_t id = instance->id;
    const Symbol name = resolve_symbol(state.program.symbols, code, member_ref);
    if (!args.empty()) return call_property_let(state, id, name, code, args, value_expr, std::nullopt);
    auto value = vm_eval_expr(state, code, value_expr);
    if (!value) return fail(std::move(value.error()));
    return assign_class_member(state, id, name, std::move(*value), std::nullopt);
  }
  if (const auto* d = std::get_if<DictionaryRef>(&*object); d != nullptr && member == "item" && args.size() == 1) {
    const uint64_t id = d->id;
    auto key = vm_eval_expr(state, code, args.front());
    if (!key) return fail(std::move(key.error()));
    auto value = vm_eval_expr(state, code, value_expr);
    if (!value) return fail(std::move(value.error()));
    return dictionary_assign_item(state, id, std::move(*key), std::move(*value));
  }
  if (const auto* d = std::get_if<DictionaryRef>(&*object); d != nullptr && member == "key" && args.size() == 1) {
    const uint64_t id = d->id;
    auto key = vm_eval_expr(state, code, args.front());
    if (!key) return fail(std::move(key.error()));
    auto value = vm_eval_expr(state, code, value_expr);
    if (!value) return fail(std::move(value.error()));
    return dictionary_rename_key(state, id, *key, std::move(*value));
  }
  ObjectRef target = *object;
  std::string_view property = member;
  if (!args.empty()) {
    auto stepped = object_step(state, code, target, member, &args);
    if (!stepped) return fail(member_not_supported_message(object_type_name(state, target), member));
    if (!*stepped) return fail(std::move(stepped->error()));
    target = std::move(**stepped);
    property = "value";  // r.Cells(1, 1) = v writes the cell's default member
  }
  if (const auto* sheet = std::get_if<WorksheetRef>(&target)) {
    if (auto live = require_live_worksheet(state, sheet->sheet); !live) return live;
    const SheetName name{sheet->sheet, lookup_sheet_alias(state, sheet->sheet)};
    auto value = vm_eval_expr(state, code, value_expr);
    if (!value) return fail(std::move(value.error()));
    return worksheet_property_write(state, name, property, *value);
  }
  const auto* range = std::get_if<RangeRef>(&target);
  if (range == nullptr) return fail(member_not_supported_message(object_type_name(state, target), property));
  if (is_screen_only_member(property) && !is_range_style_path(property)) {
    if (auto evaluated = eval_for_effects(state, code, std::span(&value_expr, 1)); !evaluated) return evaluated;
    note_screen_only_statement(state);
    return {};
  }
  const RangeRef cells = *range;
  auto value = vm_eval_expr(state, code, value_expr);
  if (!value) return fail(std::move(value.error()));
  if (auto ok = check_value_budgets(state, *value); !ok) return ok;
  if (property == "value" || property == "value2" || property == "formula" || property == "formula2") {
    return range_value_write(state, cells, property == "formula" || property == "formula2", std::move(*value),
                             property == "formula2");
  }
  if (auto written = range_property_write(state, cells, property, *value)) return std::move(*written);
  return fail(member_not_supported_message("Range", property));
}

namespace {

// obj.Method on a Dictionary, Worksheet, Range, Collection or Workbook.
Result<void> object_method_call(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  auto object = resolve_object_keyword(state, code, stmt.object());
  if (!object) {
    if (stmt.written_alone() && !holds_object(state, code, stmt.object())) return skip_member_read(state, code, stmt);
    return fail(std::move(object.error()));
  }
  if (stmt.written_alone() && (!*object || std::holds_alternative<WorkbookRef>(**object) ||
                               std::holds_alternative<CollectionRef>(**object))) {
    return skip_member_read(state, code, stmt, *object);
  }
  // A call on a With object that has no methods to run here (a record, the Workbook, an unmodelled
  // subject): refused, an external effect as such.
  if (!*object) {
    const std::string message = msg_with_call_skipped(code.text(stmt.method()));
    if (auto blocked = skip_unsupported_statement(state, message); !blocked) return blocked;
    return fail(msg_statement_not_supported(message));
  }
  return object_ref_method_call(state, code, stmt, **object);
}

// The method on an object other than a class instance.
Result<void> object_ref_method_call(VmState& state, const ModuleCode& code, const Stmt& stmt, const ObjectRef& object) {
  const std::string_view method = code.text(stmt.method());
  const bool has_args = !code.expr_list(stmt.args()).empty();
  if (const auto* d = std::get_if<DictionaryRef>(&object)) {
    if (method != "removeall" || has_args) return fail(msg_dictionary_method(method));
    auto it = state.run.objects.dictionaries.find(d->id);
    if (it == state.run.objects.dictionaries.end()) return fail(kMsgObjectNotSet);
    dictionary_clear(it->second);
    release_dropped_objects(state);
    return {};
  }
  if (const auto* ws = std::get_if<WorksheetRef>(&object)) {
    if (auto live = require_live_worksheet(state, ws->sheet); !live) return live;
    const bool activates = method == "select" || method == "activate";
    if (!activates && is_screen_only_member(method)) {
      if (auto evaluated = eval_for_effects(state, code, code.expr_list(stmt.args())); !evaluated) return evaluated;
      note_screen_only_statement(state);
      return {};
    }
    if (method == "showalldata" && !has_args) return sheet_show_all_data(state, ws->sheet);
    if (method == "move") {
      const std::string key = ws->sheet;
      return worksheet_move(state, code, key, code.expr_list(stmt.args()));
    }
    if (method == "delete") {
      if (has_args) return fail(msg_worksheet_method_args(method));
      const std::string key = ws->sheet;  // the binding may be the With block's, which the delete leaves
      return worksheet_delete(state, key);
    }
    if (!activates) return fail(member_not_supported_message("Worksheet", method));
    if (has_args) return fail(msg_worksheet_method_args(method));
    // The sheet's own selection comes back with it (worksheet_activate_sheet).
    return worksheet_activate_sheet(state, SheetName{ws->sheet, lookup_sheet_alias(state, ws->sheet)});
  }
  if (const auto* range = std::get_if<RangeRef>(&object)) {
    if (method == "select" || method == "activate") {
      if (has_args) return fail(msg_range_method_args(method));
      return select_or_activate(state, *range, method == "select");
    }
    if (method == "sort") return range_sort_call(state, code, *range, code.expr_list(stmt.args()));
    if (method == "borderaround") return range_border_around_call(state, code, *range, code.expr_list(stmt.args()));
    if (method == "autofilter") return range_autofilter_call(state, code, *range, code.expr_list(stmt.args()));
    if (method == "pastespecial") return range_object_paste_special(state, code, *range, code.expr_list(stmt.args()));
    if (method == "copy") return range_object_copy(state, code, *range, code.expr_list(stmt.args()));
    if (is_screen_only_member(method)) {
      if (auto evaluated = eval_for_effects(state, code, code.expr_list(stmt.args())); !evaluated) return evaluated;
      note_screen_only_statement(state);
      return {};
    }
    if (method == "delete" || method == "insert") return range_lines_edit(state, *range, method);
    if (method != "clear" && method != "clearcontents") return fail(member_not_supported_message("Range", method));
    if (has_args) return fail(msg_range_method_args(method));
    return range_clear_areas(state, *range, method == "clearcontents");
  }
  if (std::holds_alternative<CollectionRef>(object)) return fail(member_not_supported_message("Collection", method));
  if (std::holds_alternative<WorkbookRef>(object)) {
    if (auto blocked = skip_unsupported_statement(state, member_read_message("workbook", method)); !blocked) return blocked;
    return fail(member_not_supported_message("Workbook", method));
  }
  return fail(member_not_supported_message("Object", method));
}

// obj.Member = v where obj holds no class instance.
Result<void> object_member_write(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  const Symbol name = resolve_symbol(state.program.symbols, code, stmt.name());
  if (auto bound = require_object_var(state, name); !bound) return bound;
  const std::string_view member = code.text(stmt.member());
  std::optional<ObjectRef> held = lookup_object_var(state, name);
  // GetCell.Value = v: the member of what the object Function named without parentheses gives.
  if (!held) {
    if (auto called = bare_object_function(state, code, name)) {
      if (!*called) return fail(std::move(called->error()));
      if (std::holds_alternative<NothingRef>(**called)) return fail(kMsgObjectNotSet);
      if (const auto* instance = std::get_if<ClassInstanceRef>(&**called)) {
        const uint64_t id = instance->id;
        auto value = vm_eval_expr(state, code, stmt.value());
        if (!value) return fail(std::move(value.error()));
        return assign_class_member(state, id, resolve_symbol(state.program.symbols, code, stmt.member()),
                                   std::move(*value), std::nullopt);
      }
      held = std::move(**called);
    }
  }
  if (held) {
    if (const auto* ws = std::get_if<WorksheetRef>(&*held)) {
      if (auto live = require_live_worksheet(state, ws->sheet); !live) return live;
      auto value = vm_eval_expr(state, code, stmt.value());
      if (!value) return fail(std::move(value.error()));
      return worksheet_property_write(state, SheetName{ws->sheet, lookup_sheet_alias(state, ws->sheet)}, member,
                                      *value);
    }
    if (const auto* range = std::get_if<RangeRef>(&*held)) {
      if (is_screen_only_member(member) && !is_range_style_path(member)) {
        const ExprId value = stmt.value();
        if (auto evaluated = eval_for_effects(state, code, std::span(&value, 1)); !evaluated) return evaluated;
        note_screen_only_statement(state);
        return {};
      }
      auto value = vm_eval_expr(state, code, stmt.value());
      if (!value) return fail(std::move(value.error()));
      if (member == "value" || member == "value2" || member == "formula" || member == "formula2") {
        return range_value_write(state, *range, member == "formula" || member == "formula2", std::move(*value),
                                 member == "formula2");
      }
      if (auto written = range_property_write(state, *range, member, *value)) return std::move(*written);
      return fail(member_not_supported_message("Range", member));
    }
    if (const auto* d = std::get_if<DictionaryRef>(&*held)) {
      const uint64_t id = d->id;
      auto value = vm_eval_expr(state, code, stmt.value());
      if (!value) return fail(std::move(value.error()));
      return dictionary_member_write(state, id, member, *value);
    }
  }
  if (held && std::holds_alternative<CollectionRef>(*held)) return fail(member_not_supported_message("Collection", member));
  if (held && std::holds_alternative<WorkbookRef>(*held)) return fail(member_not_supported_message("Workbook", member));
  // No object under the name: a field of a record variable. A name that holds nothing at all is
  // no record either: it is used as an object it is not.
  if (!held && !holds_value(state, name)) {
    // ActiveWindow's properties (Zoom, ScrollRow, FreezePanes, DisplayGridlines) change only the
    // screen.
    if (code.text(stmt.name()) == "activewindow") {
      auto value = vm_eval_expr(state, code, stmt.value());
      if (!value) return fail(std::move(value.error()));
      note_screen_only_statement(state);
      return {};
    }
    if (code.text(stmt.name()) == "err") {
      auto value = vm_eval_expr(state, code, stmt.value());
      if (!value) return fail(std::move(value.error()));
      return err_record_write(state, member, *value);
    }
    // The workbook is always there: what it lacks is the member (438).
    if (code.text(stmt.name()) == "thisworkbook" || code.text(stmt.name()) == "activeworkbook") {
      return fail(member_not_supported_message("Workbook", member));
    }
    return fail(kMsgObjectRequired);
  }
  auto value = vm_eval_expr(state, code, stmt.value());
  if (!value) return fail(std::move(value.error()));
  if (auto checked = check_value_budgets(state, *value); !checked) return checked;
  const std::string_view path[] = {member};
  store_record_variable_field(state, name, path, std::move(*value));
  return {};
}

}  // namespace

Result<void> class_method_call(VmState& state, const ModuleCode& code, const Stmt& stmt, uint64_t instance,
                               std::optional<std::string_view> via);

// name(args).Member … written as a statement: the element of an array of objects, or the object a
// Function returns, that name(args) gives (none when the name is neither: on an array of records it
// is the field read it looks like, which does nothing).
Result<std::optional<ObjectRef>> element_target(VmState& state, const ModuleCode& code, const Stmt& stmt,
                                                std::string_view member) {
  // A chain of members (no name of its own) gives its object whatever it is.
  const Symbol name = stmt.object().present() ? resolve_symbol(state.program.symbols, code, stmt.object()) : kNoSymbol;
  if (name != kNoSymbol && !call_gives_object(state, name) && find_object_var(state, name) == nullptr) {
    // An element of an array that holds plain values (a number, a text, Empty) is no object:
    // VBA's trappable "Object required", as on any other value.
    const Value* held = state.run.vars.locals.find(name);
    bool plain_values = held != nullptr && (held->is_vba_array() || held->is_array()) &&
                        !state.run.vars.local_record_types.contains(name);
    if (held == nullptr) {
      held = lookup_module_value(state, name);
      const auto key = module_variable_key(state, name);
      plain_values = held != nullptr && held->is_vba_array() &&
                     (!key || state.run.vars.module_record_types.find(*key) == nullptr);
    }
    if (plain_values) return fail(kMsgObjectRequired);
    // An element of an array of records, or a name that gives no object: nothing to call.
    const std::string message = element_field_read_message(code.text(stmt.object()), member);
    auto skipped = skip_unsupported_statement(state, message);
    if (!skipped) return fail(std::move(skipped.error()));
    return fail(msg_statement_not_supported(message));
  }
  if (name == kNoSymbol) {
    if (auto ok = require_object_element(state, code, stmt.source()); !ok) return fail(std::move(ok.error()));
  }
  auto object = vba_object_member(state, code, stmt.source());
  if (!object) return fail(std::move(object.error()));
  if (std::holds_alternative<NothingRef>(*object)) return fail(kMsgObjectNotSet);
  return std::optional<ObjectRef>(std::move(*object));
}

Result<void> exec_object_method_call(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  if (stmt.source() != kNoObject) {
    auto element = element_target(state, code, stmt, code.text(stmt.method()));
    if (!element) return fail(std::move(element.error()));
    if (!*element) return {};
    if (const auto* instance = std::get_if<ClassInstanceRef>(&**element)) {
      return class_method_call(state, code, stmt, instance->id, std::nullopt);
    }
    return object_ref_method_call(state, code, stmt, **element);
  }
  auto target = instance_target(state, code, stmt.object());
  if (!target) return fail(std::move(target.error()));
  if (!*target) {
    // Err is always there: what it lacks is the method.
    if (code.text(stmt.object()) == "err" &&
        !lookup_object_var(state, resolve_symbol(state.program.symbols, code, stmt.object()))) {
      return fail(member_not_supported_message("Err", code.text(stmt.method())));
    }
    return object_method_call(state, code, stmt);
  }
  return class_method_call(state, code, stmt, (*target)->instance, optional_view((*target)->interface_or_class));
}

// The Sub, Function or Property Get of a class instance run as a statement.
Result<void> class_method_call(VmState& state, const ModuleCode& code, const Stmt& stmt, uint64_t instance,
                               std::optional<std::string_view> via) {
  const Symbol member = resolve_symbol(state.program.symbols, code, stmt.method());
  const std::span<const ExprId> args = code.expr_list(stmt.args());
  auto sub = resolve_class_sub(state, instance, member, via);
  if (sub) return call_class_sub(state, instance, member, code, args, via);
  if (auto function = resolve_class_function(state, instance, member, via)) {
    if (is_object_type_name(state, function_return_type(*function))) {
      auto object = call_class_function_for_object(state, instance, member, code, args, via);
      if (!object) return fail(std::move(object.error()));
      // The result is dropped: an instance only it held goes at once.
      release_dropped_objects(state);
      return {};
    }
    auto value = call_class_function_for_value(state, instance, member, code, args, via);
    if (!value) return fail(std::move(value.error()));
    return {};
  }
  if (resolve_class_property(state, instance, member, PropertyKind::Get, via)) {
    auto value = call_property_get_for_value(state, instance, member, code, args, via);
    if (!value) return fail(std::move(value.error()));
    return {};
  }
  return fail(std::move(sub.error()));
}

Result<void> exec_member_let(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  if (stmt.source() != kNoObject) return chain_member_write(state, code, stmt);
  auto target = instance_target(state, code, stmt.object());
  if (!target) return fail(std::move(target.error()));
  if (!*target) {
    if (auto written = write_record_array_element(state, code, stmt)) return std::move(*written);
    return member_let_on_object(state, code, stmt);
  }
  const Symbol member = resolve_symbol(state.program.symbols, code, stmt.member());
  return call_property_let(state, (*target)->instance, member, code, code.expr_list(stmt.args()), stmt.value(),
                           optional_view((*target)->declared_type));
}

Result<void> exec_member_set(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  auto target = instance_target(state, code, stmt.object());
  if (!target) return fail(std::move(target.error()));
  const std::span<const ExprId> args = code.expr_list(stmt.args());
  if (!*target) {
    // Set d.Item(key) = o on a Dictionary.
    auto held = resolve_object_keyword(state, code, stmt.object());
    if (held && *held && std::holds_alternative<DictionaryRef>(**held) && code.text(stmt.member()) == "item" &&
        args.size() == 1) {
      const uint64_t id = std::get<DictionaryRef>(**held).id;
      auto object = vba_object_member(state, code, stmt.source());
      if (!object) return fail(std::move(object.error()));
      auto key = vm_eval_expr(state, code, args.front());
      if (!key) return fail(std::move(key.error()));
      if (auto stored = dictionary_assign_item(state, id, std::move(*key), std::move(*object)); !stored) return stored;
      release_dropped_objects(state);
      return {};
    }
    return fail(no_instance_message(state, code, stmt));
  }
  const uint64_t instance = (*target)->instance;
  const auto via = optional_view((*target)->declared_type);
  const Symbol member = resolve_symbol(state.program.symbols, code, stmt.member());
  Result<void> stored;
  bool dropped = true;
  if (!args.empty() || resolve_class_property(state, instance, member, PropertyKind::Set, via)) {
    stored = call_property_set(state, instance, member, code, args, stmt.source(), via);
  } else {
    auto object = vba_object_member(state, code, stmt.source());
    if (!object) return fail(std::move(object.error()));
    // A field that held no object drops nothing: the store then only counts toward the next
    // sweep, so linking many new instances (Set n.Nxt = p) is no sweep per link.
    dropped = false;
    if (const ClassInstance* before = find_instance(state, instance)) {
      const auto held = before->objects.find(member);
      dropped = held != before->objects.end() && !std::holds_alternative<NothingRef>(held->second);
    }
    stored = set_instance_object_field(state, instance, member, std::move(*object));
  }
  if (!stored) return stored;
  if (dropped) {
    release_dropped_objects(state);
  } else {
    note_object_store(state);
  }
  return {};
}

Result<void> exec_object_member_write(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  auto target = instance_target(state, code, stmt.name());
  if (!target) return fail(std::move(target.error()));
  if (!*target) return object_member_write(state, code, stmt);
  auto value = vm_eval_expr(state, code, stmt.value());
  if (!value) return fail(std::move(value.error()));
  const Symbol member = resolve_symbol(state.program.symbols, code, stmt.member());
  return assign_class_member(state, (*target)->instance, member, std::move(*value), optional_view((*target)->declared_type));
}

Result<void> exec_with_member_write(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  if (stmt.value() == kNoExpr) return vba_member_method(state, code, stmt);
  auto value = vm_eval_expr(state, code, stmt.value());
  if (!value) return fail(std::move(value.error()));
  return vba_member_assign(state, code, stmt, std::move(*value));
}

// .Add on a class instance: its own Add Sub, with the operands given.
Result<void> class_add(VmState& state, const ModuleCode& code, const Stmt& stmt, uint64_t instance) {
  std::vector<Value> args;
  for (ExprId e : {stmt.item(), stmt.key(), stmt.before(), stmt.after()}) {
    if (e == kNoExpr) continue;
    auto value = vm_eval_expr(state, code, e);
    if (!value) return fail(std::move(value.error()));
    args.push_back(std::move(*value));
  }
  auto added = call_class_sub_by_name(state, instance, "add", std::move(args));
  if (!added) return added;
  release_dropped_objects(state);
  return {};
}

// The steps of Add or Remove for each kind of object that has them.
using ElementStep = Result<void> (*)(VmState&, const ModuleCode&, const Stmt&, uint64_t);
struct ElementSteps {
  ElementStep collection;
  ElementStep dictionary;
  ElementStep instance;
};

// Add or Remove on an object: a Collection's, a Dictionary's or a class's.
Result<void> object_add_or_remove(VmState& state, const ModuleCode& code, const Stmt& stmt, const ObjectRef& object,
                                  const ElementSteps& steps);

// Add or Remove on the object name(args) gives.
Result<void> element_add_or_remove(VmState& state, const ModuleCode& code, const Stmt& stmt, std::string_view member,
                                   const ElementSteps& steps) {
  auto element = element_target(state, code, stmt, member);
  if (!element) return fail(std::move(element.error()));
  if (!*element) return {};
  const ObjectRef object = std::move(**element);
  return object_add_or_remove(state, code, stmt, object, steps);
}

Result<void> object_add_or_remove(VmState& state, const ModuleCode& code, const Stmt& stmt, const ObjectRef& object,
                                  const ElementSteps& steps) {
  if (const auto* c = std::get_if<CollectionRef>(&object)) return steps.collection(state, code, stmt, c->id);
  if (const auto* d = std::get_if<DictionaryRef>(&object)) return steps.dictionary(state, code, stmt, d->id);
  if (const auto* i = std::get_if<ClassInstanceRef>(&object)) return steps.instance(state, code, stmt, i->id);
  if (std::holds_alternative<NothingRef>(object)) return fail(kMsgObjectNotSet);
  return fail(msg_not_a_collection_var(code.text(stmt.object())));
}

Result<void> class_remove(VmState& state, const ModuleCode& code, const Stmt& stmt, uint64_t instance) {
  auto key = vm_eval_expr(state, code, stmt.key());
  if (!key) return fail(std::move(key.error()));
  std::vector<Value> args;
  args.push_back(std::move(*key));
  auto removed = call_class_sub_by_name(state, instance, "remove", std::move(args));
  if (!removed) return removed;
  release_dropped_objects(state);
  return {};
}

namespace {

// Whether dropping the item can leave an object unreachable: only a class instance, Collection or
// Dictionary is swept, so removing a value or another reference needs no walk of every object.
bool may_free_objects(const CollectionItem& item) {
  const auto* object = std::get_if<ObjectRef>(&item);
  return object != nullptr && (std::holds_alternative<ClassInstanceRef>(*object) ||
                               std::holds_alternative<CollectionRef>(*object) ||
                               std::holds_alternative<DictionaryRef>(*object));
}

}  // namespace

Result<void> dictionary_remove(VmState& state, const ModuleCode& code, const Stmt& stmt, uint64_t id) {
  auto key = vm_eval_expr(state, code, stmt.key());
  if (!key) return fail(std::move(key.error()));
  auto it = state.run.objects.dictionaries.find(id);
  if (it == state.run.objects.dictionaries.end()) return fail(kMsgObjectNotSet);
  auto typed = dictionary_key_of_value(*key, it->second.compare_mode);
  if (!typed) return fail(std::move(typed.error()));
  auto slot = dictionary_find(it->second, *typed);
  if (!slot) return fail(kMsgInvalidProcedureCall);
  const bool sweep = may_free_objects(it->second.entry(*slot).item);
  dictionary_erase(it->second, *slot);
  if (sweep) release_dropped_objects(state);
  return {};
}

Result<void> collection_remove(VmState& state, const ModuleCode& code, const Stmt& stmt, uint64_t id) {
  auto key = vm_eval_expr(state, code, stmt.key());
  if (!key) return fail(std::move(key.error()));
  auto it = state.run.objects.collections.find(id);
  if (it == state.run.objects.collections.end()) return fail(kMsgObjectNotSet);
  CollectionRecord& record = it->second;
  bool sweep = false;
  if (key->is_str()) {
    const CollectionElement* element = record.find(key->as_str());
    if (element == nullptr) return fail(kMsgInvalidProcedureCall);
    sweep = may_free_objects(element->item);
    collection_erase_key(record, key->as_str());
  } else {
    auto position = collection_key_index(state, id, *key);
    if (!position) return fail(std::move(position.error()));
    sweep = may_free_objects(record.at(*position).item);
    collection_erase(record, *position);
  }
  if (sweep) release_dropped_objects(state);
  return {};
}

// Add or Remove on a named object, a With target or the object name(args) gives.
Result<void> add_or_remove(VmState& state, const ModuleCode& code, const Stmt& stmt, std::string_view member,
                           const ElementSteps& steps) {
  if (stmt.source() != kNoObject) return element_add_or_remove(state, code, stmt, member, steps);
  // Items.Add x: to what the object Function named without parentheses gives.
  if (stmt.object().present()) {
    if (auto called = bare_object_function(state, code, resolve_symbol(state.program.symbols, code, stmt.object()))) {
      if (!*called) return fail(std::move(called->error()));
      const ObjectRef object = std::move(**called);
      return object_add_or_remove(state, code, stmt, object, steps);
    }
  }
  auto target = instance_target(state, code, stmt.object());
  if (!target) return fail(std::move(target.error()));
  if (*target) return steps.instance(state, code, stmt, (*target)->instance);
  auto dictionary = dictionary_target(state, code, stmt.object());
  if (!dictionary) return fail(std::move(dictionary.error()));
  if (*dictionary) return steps.dictionary(state, code, stmt, **dictionary);
  auto collection = collection_target(state, code, stmt.object());
  if (!collection) return fail(std::move(collection.error()));
  return steps.collection(state, code, stmt, *collection);
}

Result<void> exec_collection_add(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  return add_or_remove(state, code, stmt, "add", {collection_add, dictionary_add, class_add});
}

Result<void> exec_collection_remove(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  return add_or_remove(state, code, stmt, "remove", {collection_remove, dictionary_remove, class_remove});
}

Result<void> exec_object_array_set(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  auto object = vba_object_member(state, code, stmt.source());
  if (!object) return fail(std::move(object.error()));
  // Set d(key) = o on a Dictionary: the object becomes the key's item.
  const Symbol held_name = resolve_symbol(state.program.symbols, code, stmt.name());
  if (const ObjectRef* held = find_object_var(state, held_name); held != nullptr && !state.run.vars.object_arrays.contains(held_name)) {
    if (const auto* d = std::get_if<DictionaryRef>(held)) {
      const uint64_t id = d->id;
      const std::span<const ExprId> keys = code.expr_list(stmt.subscripts());
      if (keys.size() != 1) return fail(msg_dictionary_item_arity(code.text(stmt.name())));
      auto key = vm_eval_expr(state, code, keys.front());
      if (!key) return fail(std::move(key.error()));
      if (auto stored = dictionary_assign_item(state, id, std::move(*key), std::move(*object)); !stored) return stored;
      release_dropped_objects(state);
      return {};
    }
  }
  auto indexes = eval_subscripts(state, code, code.expr_list(stmt.subscripts()));
  if (!indexes) return fail(std::move(indexes.error()));
  const Symbol name = resolve_symbol(state.program.symbols, code, stmt.name());
  auto it = state.run.vars.object_arrays.find(name);
  if (it == state.run.vars.object_arrays.end()) return fail(msg_not_object_array(code.text(stmt.name())));
  if (!object_matches_type(state, *object, it->second.element_type)) {
    return fail(msg_object_array_requires(code.text(stmt.name()), it->second.element_type));
  }
  auto flat = flat_index_for_subscripts(it->second.bounds, *indexes);
  if (!flat) return fail(std::move(flat.error()));
  if (*flat >= it->second.elements.size()) return fail(kMsgSubscriptOutOfRange);
  it->second.elements[*flat] = std::move(*object);
  release_dropped_objects(state);
  return {};
}

Result<void> exec_sheet_property_write(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  return worksheet_set_visible(state, code, stmt.sheet(), code.text(stmt.property()), stmt.value());
}

Result<void> exec_sheet_activate(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  return worksheet_activate(state, code, stmt.sheet());
}

}  // namespace vorpane
