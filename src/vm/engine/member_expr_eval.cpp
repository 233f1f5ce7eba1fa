#include "vm/engine/member_expr_eval.h"

#include "parser/object_model_stmt_parser.h"

#include "types/optional_view.h"
#include "types/vba_array.h"
#include "vm/engine/collection_keys.h"
#include "vm/engine/copy_paste_stmts.h"
#include "vm/engine/expr_eval.h"
#include "vm/engine/failure_records.h"
#include "vm/engine/module_code.h"
#include "vm/engine/variables.h"
#include "vm/engine/vba_conversions.h"
#include "vm/engine/vba_messages.h"
#include "vm/objects/range_styles.h"
#include "vm/objects/implicit_objects.h"
#include "vm/objects/array_checks.h"
#include "vm/objects/collection_items.h"
#include "vm/engine/sheet_expr_eval.h"
#include "vm/objects/builtin_dispatch.h"
#include "vm/objects/object_expr_eval.h"
#include "vm/objects/range_borders.h"
#include "vm/objects/object_messages.h"
#include "vm/objects/range_addressing.h"
#include "vm/objects/range_values.h"
#include "vm/objects/sheet_refs.h"
#include "vm/objects/with_targets.h"
#include "vm/objects/workbook_refs.h"
#include "vm/procedures/argument_binding.h"
#include "vm/procedures/class_calls.h"
#include "vm/procedures/class_instances.h"
#include "vm/procedures/class_members.h"
#include "vm/procedures/object_types.h"
#include "vm/procedures/property_calls.h"
#include "vm/vm_state.h"
#include "workbook/cell_grid.h"
#include "workbook/cell_styles.h"
#include "workbook/grid_limits.h"
#include "workbook/hidden_lines.h"
#include "workbook/workbook_state.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace vorpane {
namespace {

constexpr std::string_view kMsgHiddenReadNeedsWholeLines = "Unable to get the Hidden property of the Range class";

constexpr char kMsgClassMemberNameEmpty[] = "Class member name is empty";
constexpr char kMsgWorksheetMemberNameEmpty[] = "Worksheet member name is empty";

bool is_workbook_word(std::string_view word) { return word == "thisworkbook" || word == "activeworkbook"; }

// Is Nothing: an object variable, else an object field of Me. A name that holds no object (never
// declared or Set, or a Variant holding a value) is no object to compare: 424, as in VBA.
Result<Value> is_nothing(VmState& state, const ModuleCode& code, const ExprNode& n) {
  if (n.operand() != kNoExpr) {
    // F(x) Is Nothing, Target.Comment Is Nothing: what the object expression gives. Any other
    // operand gives a value, which is no object.
    const ExprNode& operand = code.expr(n.operand());
    if (operand.kind != ExprKind::ObjectMember) {
      // Worksheets("Data").Range("A1"), Cells(1, 1): cells, which are never Nothing. A name or a
      // call (GetList(1)) is the object it gives, whatever its kind.
      const bool named = operand.kind == ExprKind::Name || operand.kind == ExprKind::Call;
      if (auto range = named ? std::nullopt : range_of_expression(state, code, n.operand())) {
        if (!*range) return fail(std::move(range->error()));
        return Value::boolean(false);
      }
      if (auto object = object_of_expression(state, code, n.operand())) {
        if (!*object) return fail(std::move(object->error()));
        return Value::boolean(std::holds_alternative<NothingRef>(**object));
      }
      auto value = vm_eval_expr(state, code, n.operand());
      if (!value) return fail(std::move(value.error()));
      return fail(kMsgObjectRequired);
    }
    auto object = vba_object_member(state, code, operand.object_member());
    if (!object) return fail(std::move(object.error()));
    return Value::boolean(std::holds_alternative<NothingRef>(*object));
  }
  const Symbol name = resolve_symbol(state.program.symbols, code, n.name());
  if (auto object = lookup_object_var(state, name)) return Value::boolean(std::holds_alternative<NothingRef>(*object));
  if (!state.run.me_stack.empty()) {
    if (auto field = get_instance_object_field(state, state.run.me_stack.back(), name)) {
      return Value::boolean(std::holds_alternative<NothingRef>(*field));
    }
  }
  if (auto called = bare_object_function(state, code, name)) {
    if (!*called) return fail(std::move(called->error()));
    return Value::boolean(std::holds_alternative<NothingRef>(**called));
  }
  // The objects a macro names without declaring them: the workbook's, always there, and Selection,
  // ActiveCell and the sheets' code names.
  const std::string_view word = code.text(n.name());
  if (word == "activesheet" || word == "thisworkbook" || word == "activeworkbook" || word == "application") {
    return Value::boolean(false);
  }
  if (const ObjectRef* implicit = find_implicit_object(state, name)) {
    return Value::boolean(std::holds_alternative<NothingRef>(*implicit));
  }
  return fail(kMsgObjectRequired);
}

Result<Value> range_value(VmState& state, Result<RangeRef> range) {
  if (!range) return fail(std::move(range.error()));
  return range_value_read(state, *range);
}

}  // namespace

Result<Value> object_item_value(VmState& state, const ModuleCode& code, const ObjectRef& object,
                                std::span<const ExprId> args) {
  if (std::holds_alternative<NothingRef>(object)) return fail(kMsgObjectNotSet);
  if (const auto* range = std::get_if<RangeRef>(&object)) return range_value(state, range_item(state, code, *range, args));
  if (const auto* instance = std::get_if<ClassInstanceRef>(&object)) {
    return call_property_get_for_value(state, instance->id, state.program.symbols.intern("item"), code, args,
                                       std::nullopt);
  }
  const auto* dictionary = std::get_if<DictionaryRef>(&object);
  const auto* collection = std::get_if<CollectionRef>(&object);
  if ((dictionary == nullptr && collection == nullptr) || args.size() != 1) {
    return fail(member_not_supported_message(object_type_name(state, object), "item"));
  }
  const uint64_t id = dictionary != nullptr ? dictionary->id : collection->id;
  auto key = vm_eval_expr(state, code, args.front());
  if (!key) return key;
  if (dictionary != nullptr) return dictionary_item(state, id, *key);
  return require_object_for_set(state, id, *key);
}

namespace {

// obj(i) / .Item(i): a Range's cell, a class's default Property Get "item", a Dictionary's item, a
// Collection's element.
Result<Value> member_read(VmState& state, const ModuleCode& code, const ExprNode& n) {
  const ExprId args[] = {n.index()};
  // GetList.Item(2): the item of what the object Function named without parentheses gives.
  if (n.object().present()) {
    if (auto called = bare_object_function(state, code, resolve_symbol(state.program.symbols, code, n.object()))) {
      if (!*called) return fail(std::move(called->error()));
      const ObjectRef object = std::move(**called);
      return object_item_value(state, code, object, args);
    }
  }
  auto range = range_target(state, code, n.object());
  if (!range) return fail(std::move(range.error()));
  if (*range) return range_value(state, range_item(state, code, **range, args));
  // A class instance, also as an object field of Me, with the type it is held through.
  auto target = member_object(state, code, n.object());
  if (!target) return fail(std::move(target.error()));
  if (*target) {
    if (std::holds_alternative<NothingRef>((*target)->object)) return fail(kMsgObjectNotSet);
    if (auto instance = held_instance(**target)) {
      return call_property_get_for_value(state, *instance, state.program.symbols.intern("item"), code, args,
                                         optional_view((*target)->declared_type));
    }
  }
  auto dictionary = dictionary_target(state, code, n.object());
  if (!dictionary) return fail(std::move(dictionary.error()));
  if (*dictionary) {
    auto key = vm_eval_expr(state, code, n.index());
    if (!key) return key;
    return dictionary_item(state, **dictionary, *key);
  }
  auto collection = collection_target(state, code, n.object());
  if (!collection) return fail(std::move(collection.error()));
  auto index = vm_eval_expr(state, code, n.index());
  if (!index) return index;
  return require_object_for_set(state, *collection, *index);
}

// d.Keys or d.Items as a 0-based array.
Result<Value> dictionary_list(const VmState& state, uint64_t id, bool keys) {
  auto it = state.run.objects.dictionaries.find(id);
  if (it == state.run.objects.dictionaries.end()) return fail(kMsgObjectNotSet);
  if (keys) return dictionary_keys_array(it->second);
  return dictionary_items_array(it->second);
}

Result<Value> dictionary_method(VmState& state, const ModuleCode& code, uint64_t id, std::string_view member,
                                std::span<const ExprId> args) {
  if (member == "exists" && args.size() == 1) {
    auto key = vm_eval_expr(state, code, args.front());
    if (!key) return key;
    auto it = state.run.objects.dictionaries.find(id);
    if (it == state.run.objects.dictionaries.end()) return fail(kMsgObjectNotSet);
    auto typed = dictionary_key_of_value(*key, it->second.compare_mode);
    if (!typed) return fail(std::move(typed.error()));
    return Value::boolean(dictionary_find(it->second, *typed).has_value());
  }
  if (member == "removeall" && args.empty()) {
    auto it = state.run.objects.dictionaries.find(id);
    if (it == state.run.objects.dictionaries.end()) return fail(kMsgObjectNotSet);
    dictionary_clear(it->second);
    return Value::empty();
  }
  if ((member == "keys" || member == "items") && args.size() <= 1) {
    auto list = dictionary_list(state, id, member == "keys");
    if (!list || args.empty()) return list;
    // d.Keys(i): element i of the 0-based array.
    auto index = vm_eval_expr(state, code, args.front());
    if (!index) return index;
    auto number = vba_value_to_number(*index);
    if (!number) return fail(std::move(number.error()));
    const double at = std::nearbyint(*number);
    const std::vector<Value>& elements = list->as_array();
    if (!(at >= 0 && at < static_cast<double>(elements.size()))) return fail(kMsgSubscriptOutOfRange);
    return elements[static_cast<size_t>(at)];
  }
  return fail(msg_dictionary_method(member));
}

// The A1 address of the range's areas, each corner's row and column with "$" as asked.
std::string areas_address(const RangeRef& range, bool row_absolute, bool column_absolute) {
  std::string out;
  const auto corner = [&](uint32_t row, uint32_t col) {
    if (column_absolute) out += '$';
    out += column_letters(col);
    if (row_absolute) out += '$';
    out += std::to_string(row);
  };
  for (const CellRect& area : range.areas) {
    if (!out.empty()) out += ',';
    // Whole columns read "$C:$D" and whole rows "$2:$3", as Excel writes them.
    const bool whole_columns = area.first_row == 1 && area.last_row >= kMaxSheetRows;
    const bool whole_rows = area.first_col == 1 && area.last_col >= kMaxSheetCols;
    if (whole_columns != whole_rows) {
      const bool absolute = whole_columns ? column_absolute : row_absolute;
      const auto part = [&](uint32_t at) { return whole_columns ? column_letters(at) : std::to_string(at); };
      out += absolute ? "$" : "";
      out += part(whole_columns ? area.first_col : area.first_row);
      out += absolute ? ":$" : ":";
      out += part(whole_columns ? area.last_col : area.last_row);
      continue;
    }
    corner(area.first_row, area.first_col);
    if (!area.is_single_cell()) {
      out += ':';
      corner(area.last_row, area.last_col);
    }
  }
  return out;
}

// Range.Address(RowAbsolute, ColumnAbsolute, ReferenceStyle, External, RelativeTo): A1 style on
// the range's own sheet; R1C1 and the external form are refused rather than written otherwise.
// The R1C1 text of the areas: R2C3, R2C3:R4C5, whole rows R2 and R2:R3, whole columns C3; a part
// that is not absolute is its distance from the origin (R[1]C[-2], or R alone for none).
std::string areas_address_r1c1(const RangeRef& range, bool row_absolute, bool column_absolute, uint32_t origin_row,
                               uint32_t origin_col) {
  const auto part = [](char letter, uint32_t at, bool absolute, uint32_t origin) {
    std::string out(1, letter);
    if (absolute) return out + std::to_string(at);
    const int64_t distance = int64_t{at} - int64_t{origin};
    if (distance != 0) out += "[" + std::to_string(distance) + "]";
    return out;
  };
  std::string out;
  for (const CellRect& area : range.areas) {
    if (!out.empty()) out += ',';
    const bool whole_columns = area.first_row == 1 && area.last_row >= kMaxSheetRows;
    const bool whole_rows = area.first_col == 1 && area.last_col >= kMaxSheetCols;
    if (whole_columns != whole_rows) {
      const char letter = whole_rows ? 'R' : 'C';
      const bool absolute = whole_rows ? row_absolute : column_absolute;
      const uint32_t origin = whole_rows ? origin_row : origin_col;
      const uint32_t first = whole_rows ? area.first_row : area.first_col;
      const uint32_t last = whole_rows ? area.last_row : area.last_col;
      out += part(letter, first, absolute, origin);
      if (last != first) out += ":" + part(letter, last, absolute, origin);
      continue;
    }
    out += part('R', area.first_row, row_absolute, origin_row) + part('C', area.first_col, column_absolute, origin_col);
    if (!area.is_single_cell()) {
      out += ":" + part('R', area.last_row, row_absolute, origin_row) +
             part('C', area.last_col, column_absolute, origin_col);
    }
  }
  return out;
}

Result<Value> range_address(VmState& state, const ModuleCode& code, const RangeRef& range,
                            std::span<const ExprId> args) {
  static constexpr std::string_view kNames[] = {"rowabsolute", "columnabsolute", "referencestyle", "external",
                                                "relativeto"};
  ExprId slots[5] = {kNoExpr, kNoExpr, kNoExpr, kNoExpr, kNoExpr};
  size_t position = 0;
  for (ExprId arg : args) {
    const ExprNode& node = code.expr(arg);
    if (node.kind == ExprKind::NamedArg) {
      size_t at = 0;
      while (at < 5 && kNames[at] != code.text(node.name())) ++at;
      if (at == 5) return fail(fmt::format("unknown named argument '{}'", code.text(node.name())));
      slots[at] = node.value();
      continue;
    }
    if (position >= 5) return fail(kMsgInvalidProcedureCall);
    if (node.kind != ExprKind::OmittedArg) slots[position] = arg;
    ++position;
  }
  bool flags[4] = {true, true, true, false};  // row $, column $, A1 style, external
  for (size_t i = 0; i < 4; ++i) {
    if (slots[i] == kNoExpr) continue;
    auto value = vm_eval_expr(state, code, slots[i]);
    if (!value) return value;
    if (i == 2) {
      auto style = vba_value_to_number(*value);
      if (!style) return fail(std::move(style.error()));
      flags[2] = *style != -4150;  // xlR1C1
      continue;
    }
    auto truth = vba_value_to_boolean(*value);
    if (!truth) return fail(std::move(truth.error()));
    flags[i] = *truth;
  }
  if (flags[3]) return fail("Range.Address: the external form (External:=True) is not supported");
  if (flags[2]) return Value::str(areas_address(range, flags[0], flags[1]));  // RelativeTo counts in R1C1 only
  // R1C1: a relative row or column is counted from RelativeTo's first cell.
  uint32_t origin_row = 1;
  uint32_t origin_col = 1;
  if (slots[4] != kNoExpr) {
    std::optional<RangeRef> origin;
    if (auto cells = range_of_expression(state, code, slots[4])) {
      if (!*cells) return fail(std::move(cells->error()));
      origin = std::move(**cells);
    } else if (auto object = object_of_expression(state, code, slots[4])) {
      if (!*object) return fail(std::move(object->error()));
      if (const auto* r = std::get_if<RangeRef>(&**object)) origin = *r;
    }
    if (!origin || origin->areas.empty()) return fail(kMsgTypeMismatch);
    origin_row = origin->areas.front().first_row;
    origin_col = origin->areas.front().first_col;
  } else if (!flags[0] || !flags[1]) {
    return fail("Range.Address: a relative R1C1 address needs RelativeTo");
  }
  return Value::str(areas_address_r1c1(range, flags[0], flags[1], origin_row, origin_col));
}

Result<Value> object_member_value(VmState& state, const ModuleCode& code, const ObjectRef& object, TextRef member_ref,
                                  const std::span<const ExprId>* args);

// obj.M(args).
Result<Value> method_call(VmState& state, const ModuleCode& code, const ExprNode& n) {
  const std::string_view member_text = code.text(n.method());
  const std::span<const ExprId> args = code.expr_list(n.args());
  if (n.object().absent() && !state.run.with_stack.empty() && state.run.with_stack.back().worksheet_function) {
    // .Sum(...) inside With WorksheetFunction: the member as WorksheetFunction.Sum(...) calls it.
    return vba_call_builtin(state, fmt::format("{}{}", kWorksheetFunctionCallPrefix, member_text),
                            BuiltinArgs{&code, args});
  }
  if (n.object().present()) {
    // o.Lines(2) on a variable of a user-defined Type: the element of its array field.
    const Symbol name = resolve_symbol(state.program.symbols, code, n.object());
    const Value* held = state.run.vars.locals.find(name);
    if (held == nullptr) held = lookup_module_value(state, name);
    if (held != nullptr && held->is_record()) {
      const auto field = held->as_record().find(std::string(member_text));
      if (field != held->as_record().end() && field->second.is_vba_array()) {
        const Value array = field->second;  // shares the elements; the subscripts may run code
        return array_element_value(state, code, array, member_text, args);
      }
    }
  }
  auto base = resolve_object_keyword(state, code, n.object());
  if (!base) return fail(std::move(base.error()));
  if (!*base) return fail(msg_method_requires_module_instance(member_text));
  const ObjectRef& object = **base;
  if (std::holds_alternative<WorksheetFunctionRef>(object)) {
    // wf.Sum(...) with wf holding Application.WorksheetFunction: as WorksheetFunction.Sum(...).
    return vba_call_builtin(state, fmt::format("{}{}", kWorksheetFunctionCallPrefix, member_text),
                            BuiltinArgs{&code, args});
  }
  if (const auto* d = std::get_if<DictionaryRef>(&object)) return dictionary_method(state, code, d->id, member_text, args);
  if (const auto* range = std::get_if<RangeRef>(&object)) {
    if (member_text == "item" || member_text == "cells") return range_value(state, range_item(state, code, *range, args));
    if (member_text == "address") return range_address(state, code, *range, args);
    // r.Offset(1, 0), r.Resize(2): the value of the cells the member gives.
    const ObjectRef held = object;
    return object_member_value(state, code, held, n.method(), &args);
  }
  if (std::holds_alternative<WorksheetRef>(object)) {
    // .Cells(r, c) and .Range("A1") in a With block over a sheet: the value of the cells the
    // member gives, as ws.Cells(r, c) reads it.
    const ObjectRef held = object;
    return object_member_value(state, code, held, n.method(), &args);
  }
  const auto* instance = std::get_if<ClassInstanceRef>(&object);
  if (instance == nullptr) return fail(msg_method_requires_module_instance(member_text));
  const auto via = object_interface_or_class_name(state, code, n.object());
  const Symbol member = resolve_symbol(state.program.symbols, code, n.method());
  if (auto function = resolve_class_function(state, instance->id, member, optional_view(via))) {
    // o.Items(1) with Items a Function of no parameters: its result takes the index, as
    // o.Items()(1) does (the default member of an object, the elements of an array).
    if (!args.empty() && function->proc->params.empty()) {
      const uint64_t id = instance->id;
      const FunctionProcedure* declared = function->proc->function;
      if (declared != nullptr && declared->return_type &&
          is_object_type_name(state, std::string_view(*declared->return_type))) {
        auto result = call_class_function_for_object(state, id, member, code, {}, optional_view(via));
        if (!result) return fail(std::move(result.error()));
        const ObjectRef held = std::move(*result);
        return object_item_value(state, code, held, args);
      }
      auto result = call_class_function_for_value(state, id, member, code, {}, optional_view(via));
      if (!result) return result;
      return array_element_value(state, code, *result, member_text, args);
    }
    return call_class_function_for_value(state, instance->id, member, code, args, optional_view(via));
  }
  // b.Items(1) with Items an object field of the instance: the field's object takes the index (its
  // default member), as Set it = b.Items: it(1) does.
  if (!args.empty()) {
    const ModuleVariable* decl = find_instance_field_decl(state, instance->id, member);
    if (decl != nullptr && !decl->is_array && decl->declared_type && is_object_type_name(state, *decl->declared_type)) {
      auto field = class_member_object(state, instance->id, member, code, optional_view(via));
      if (!field) return fail(std::move(field.error()));
      const ObjectRef held = std::move(*field);
      return object_item_value(state, code, held, args);
    }
  }
  return call_property_get_for_value(state, instance->id, member, code, args, optional_view(via));
}

Result<Value> collection_count(const VmState& state, uint64_t id) {
  auto it = state.run.objects.collections.find(id);
  if (it == state.run.objects.collections.end()) return fail(kMsgObjectNotSet);
  return Value::integer(static_cast<int64_t>(it->second.size()));
}

Result<Value> dictionary_count(const VmState& state, uint64_t id) {
  auto it = state.run.objects.dictionaries.find(id);
  if (it == state.run.objects.dictionaries.end()) return fail(kMsgObjectNotSet);
  return Value::integer(static_cast<int64_t>(it->second.size()));
}

// The record a name holds: its local, else the module-level variable of that name.
const Value* record_holder(const VmState& state, Symbol name) {
  if (const Value* local = state.run.vars.locals.find(name)) return local;
  return lookup_module_value(state, name);
}

// Walks fields of records. A name that holds no value, or a value that is no record, is used as an
// object it is not (424, as VBA reads x.Value with x holding 5); a field the record lacks is no
// member of its type. Neither reads as Empty.
Result<Value> walk_fields(const ModuleCode& code, const Value* start, std::span<const TextRef> fields) {
  const Value* current = start;
  for (TextRef field : fields) {
    if (current == nullptr || !current->is_record()) return fail(kMsgObjectRequired);
    const Record& record = current->as_record();
    auto it = record.find(std::string(code.text(field)));
    if (it == record.end()) return fail(fmt::format("Method or data member not found: '{}'", code.text(field)));
    current = &it->second;
  }
  if (current == nullptr) return fail(kMsgObjectRequired);
  return *current;
}

Result<Value> worksheet_member_read(VmState& state, std::string_view key, std::string_view property) {
  if (auto live = require_live_worksheet(state, key); !live) return fail(std::move(live.error()));
  return worksheet_property_read(state, SheetName{std::string(key), lookup_sheet_alias(state, key)}, property);
}

Result<Value> range_property(VmState& state, const RangeRef& range, std::string_view member);
Result<Value> workbook_property(const VmState& state, std::string_view member);

// .m inside With.
// The value of the members read off an object (a With target or an object array's element).
Result<Value> object_members_value(VmState& state, const ModuleCode& code, const ObjectRef& object,
                                   std::span<const TextRef> members, const std::optional<std::string>& interface_name);

// .CurrentRegion.Address, .Cells.Count, .UsedRange.Rows.Count inside With: the object each member
// before the last gives, as on a variable, then the last one's value.
Result<Value> object_path_value(VmState& state, const ModuleCode& code, const ObjectRef& object,
                                std::span<const TextRef> members, const std::optional<std::string>& interface_name) {
  auto reached = walk_object_members(state, code, object, members.first(members.size() - 1));
  if (!reached) return fail(std::move(reached.error()));
  return object_members_value(state, code, *reached, members.last(1), interface_name);
}

// .Font.Bold, .EntireColumn.Interior.Color of a range: the formatting of the cells the members
// before the formatting member reach; nothing when the path names none.
std::optional<Result<Value>> range_style_path_value(VmState& state, const ModuleCode& code, const ObjectRef& object,
                                                    std::span<const TextRef> members) {
  for (size_t i = 0; i < members.size(); ++i) {
    if (!is_range_style_path(code.text(members[i]))) continue;
    std::vector<std::string_view> path;
    for (TextRef m : members.subspan(i)) path.push_back(code.text(m));
    auto reached = walk_object_members(state, code, object, members.first(i));
    if (!reached) return Result<Value>(fail(std::move(reached.error())));
    const auto* cells = std::get_if<RangeRef>(&*reached);
    if (cells == nullptr) return std::nullopt;
    return range_style_read(state, *cells, joined_member_path(path));
  }
  return std::nullopt;
}

Result<Value> object_members_value(VmState& state, const ModuleCode& code, const ObjectRef& object,
                                   std::span<const TextRef> members, const std::optional<std::string>& interface_name) {
  const std::string_view first = members.empty() ? std::string_view() : code.text(members.front());
  if (const auto* range = std::get_if<RangeRef>(&object)) {
    if (members.size() == 2 && code.text(members[1]) == "count" && range->areas.size() == 1) {
      const CellRect& a = range->areas.front();
      const uint64_t rows = uint64_t{a.last_row} - a.first_row + 1;
      const uint64_t cols = uint64_t{a.last_col} - a.first_col + 1;
      if (first == "rows") return Value::integer(static_cast<int64_t>(rows));
      if (first == "columns") return Value::integer(static_cast<int64_t>(cols));
    }
    if (auto styled = range_style_path_value(state, code, object, members)) return std::move(*styled);
    if (members.size() > 1) return object_path_value(state, code, object, members, interface_name);
    return range_property(state, *range, first);
  }
  const bool only_count = members.size() == 1 && first == "count";
  if (const auto* c = std::get_if<CollectionRef>(&object)) {
    if (only_count) return collection_count(state, c->id);
    return fail(member_not_supported_message("Collection", first));
  }
  if (const auto* d = std::get_if<DictionaryRef>(&object)) {
    if (only_count) return dictionary_count(state, d->id);
    if (members.size() == 1 && (first == "keys" || first == "items")) return dictionary_list(state, d->id, first == "keys");
    return fail(member_not_supported_message("Dictionary", first));
  }
  if (const auto* instance = std::get_if<ClassInstanceRef>(&object)) {
    if (members.empty()) return fail(kMsgClassMemberNameEmpty);
    return read_class_member(state, instance->id, resolve_symbol(state.program.symbols, code, members.front()), code,
                             optional_view(interface_name));
  }
  if (const auto* sheet = std::get_if<WorksheetRef>(&object)) {
    if (members.empty()) return fail(kMsgWorksheetMemberNameEmpty);
    // .Rows.Count, .Columns.Count in With ws: the lines of a whole sheet, as ws.Rows.Count.
    if (members.size() == 2 && code.text(members[1]) == "count") {
      if (first == "rows") return Value::integer(kMaxSheetRows);
      if (first == "columns") return Value::integer(kMaxSheetCols);
    }
    if (members.size() > 1) return object_path_value(state, code, object, members, interface_name);
    return worksheet_member_read(state, sheet->sheet, first);
  }
  if (std::holds_alternative<WorkbookRef>(object) && members.size() == 1) return workbook_property(state, first);
  if (std::holds_alternative<NothingRef>(object)) return fail(kMsgObjectNotSet);
  return fail(member_not_supported_message("Object", first));
}

Result<Value> with_member(VmState& state, const ModuleCode& code, const ExprNode& n) {
  auto target = current_with_object(state);
  if (!target) return fail(std::move(target.error()));
  const std::span<const TextRef> members = code.exprs().texts(n.members());
  if (target->record_variable != kNoSymbol) {
    return walk_fields(code, record_holder(state, target->record_variable), members);
  }
  if (target->application && members.size() == 1) return application_property_get(state, code.text(members.front()));
  // .Bold inside With Range("A1").Font.
  if (target->style_cells && !members.empty()) {
    std::vector<std::string_view> path{target->style_group};
    for (TextRef m : members) path.push_back(code.text(m));
    return std::move(*range_style_read(state, *target->style_cells, joined_member_path(path)));
  }
  // A look of the cells, page or window is not held: nothing to read back.
  if (target->screen_only && !members.empty()) {
    return fail(member_not_supported_message("Object", code.text(members.front())));
  }
  return object_members_value(state, code, target->object, members, target->interface_name);
}

// The number-format code of the range's first cell (its row's or column's when it has none of its
// own); "General" when there is none.
Value range_number_format(const VmState& state, const RangeRef& range) {
  const CellRect& first = range.areas.front();
  if (const std::string* code = SheetNumberFormats(state.workbook, range.sheet).find(first.first_row, first.first_col)) {
    return Value::str(*code);
  }
  return Value::str("General");
}

// True when every row of a range of whole rows (every column of a range of whole columns) is
// hidden; any other range has no Hidden to read, as in Excel.
Result<Value> range_hidden(const VmState& state, const RangeRef& range) {
  const CellRect& area = range.areas.front();
  const bool whole_rows = area.first_col == 1 && area.last_col >= kMaxSheetCols;
  const bool whole_columns = area.first_row == 1 && area.last_row >= kMaxSheetRows;
  if (!whole_rows && !whole_columns) return fail(std::string(kMsgHiddenReadNeedsWholeLines));
  const std::vector<uint32_t> hidden = whole_rows ? hidden_row_numbers(state.workbook, range.sheet)
                                                  : hidden_column_numbers(state.workbook, range.sheet);
  const uint32_t first = whole_rows ? area.first_row : area.first_col;
  const uint32_t last = whole_rows ? area.last_row : area.last_col;
  const auto from = std::lower_bound(hidden.begin(), hidden.end(), first);
  const auto to = std::upper_bound(hidden.begin(), hidden.end(), last);
  return Value::boolean(static_cast<uint64_t>(to - from) == uint64_t{last} - first + 1);
}

Result<Value> range_property(VmState& state, const RangeRef& range, std::string_view member) {
  const bool one = range.areas.size() == 1;
  if (member == "row") return Value::integer(one ? range.areas.front().first_row : 0);
  if (member == "column") return Value::integer(one ? range.areas.front().first_col : 0);
  if (member == "value") return range_value_read(state, range);
  if (member == "value2") return range_value2_read(state, range);
  if (member == "formula" || member == "formula2") return range_property_value(state, range, RangeReadProperty::Formula);
  if (member == "text") return range_property_value(state, range, RangeReadProperty::Text);
  if (member == "count") return range_property_value(state, range, RangeReadProperty::Count);
  if (member == "address") return Value::str(areas_address(range, true, true));
  if (member == "numberformat") return range_number_format(state, range);
  if (member == "hidden") return range_hidden(state, range);
  if (auto styled = range_style_read(state, range, member)) return std::move(*styled);
  return fail(member_not_supported_message("Range", member));
}

Result<Value> workbook_property(const VmState& state, std::string_view member) {
  if (member != "name") return fail(msg_workbook_property(member));
  const auto& file_name = state.workbook.workbook_file_name;
  return Value::str(file_name ? std::string_view(*file_name) : std::string_view());
}

// The value an object's member gives (args null for a member written without a list): a property
// of a Range, Worksheet, Workbook, Collection or Dictionary, a class member, or the default value
// (Value) of the range an object member gives.
Result<Value> object_member_value(VmState& state, const ModuleCode& code, const ObjectRef& object, TextRef member_ref,
                                  const std::span<const ExprId>* args) {
  const std::string_view member = code.text(member_ref);
  if (std::holds_alternative<NothingRef>(object)) return fail(kMsgObjectNotSet);
  if (auto stepped = object_step(state, code, object, member, args)) {
    if (!*stepped) return fail(std::move(stepped->error()));
    if (const auto* range = std::get_if<RangeRef>(&**stepped)) {
      const RangeRef copy = *range;
      return range_value_read(state, copy);
    }
    if (std::holds_alternative<NothingRef>(**stepped)) return fail(kMsgObjectNotSet);  // a Find that found nothing
    return fail(msg_object_without_value(object_type_name(state, **stepped)));
  }
  if (const auto* range = std::get_if<RangeRef>(&object)) {
    const RangeRef copy = *range;
    if (args == nullptr) return range_property(state, copy, member);
    if (member == "address") return range_address(state, code, copy, *args);
    return fail(member_not_supported_message("Range", member));
  }
  if (const auto* instance = std::get_if<ClassInstanceRef>(&object)) {
    const uint64_t id = instance->id;
    const Symbol name = resolve_symbol(state.program.symbols, code, member_ref);
    if (args == nullptr) return read_class_member(state, id, name, code, std::nullopt);
    if (resolve_class_function(state, id, name, std::nullopt)) {
      return call_class_function_for_value(state, id, name, code, *args, std::nullopt);
    }
    return call_property_get_for_value(state, id, name, code, *args, std::nullopt);
  }
  if (const auto* d = std::get_if<DictionaryRef>(&object); d != nullptr && args != nullptr) {
    const uint64_t id = d->id;
    if (member == "item" && args->size() == 1) {
      auto key = vm_eval_expr(state, code, args->front());
      if (!key) return key;
      return dictionary_item(state, id, *key);
    }
    return dictionary_method(state, code, id, member, *args);
  }
  if (const auto* c = std::get_if<CollectionRef>(&object); c != nullptr && args != nullptr) {
    const uint64_t id = c->id;
    if (member != "item" || args->size() != 1) return fail(member_not_supported_message("Collection", member));
    auto index = vm_eval_expr(state, code, args->front());
    if (!index) return index;
    return require_object_for_set(state, id, *index);
  }
  if (const auto* sheet = std::get_if<WorksheetRef>(&object)) {
    if (args != nullptr) return fail(member_not_supported_message("Worksheet", member));
    const std::string key = sheet->sheet;
    return worksheet_member_read(state, key, member);
  }
  if (args != nullptr) return fail(member_not_supported_message("Object", member));
  const TextRef path[] = {member_ref};
  return object_members_value(state, code, object, path, std::nullopt);
}

// The value a member chain reads: its last step, a member of the object the steps before give.
// Rows.Count and Columns.Count count the lines of the range, as the collections they stand for do.
namespace {

// Range("A1").Font.Bold, Cells(2, 2).HorizontalAlignment, r.EntireColumn.Interior.Color: a
// formatting member of the cells its object reaches; nothing for any other chain.
std::optional<Result<Value>> range_style_member_read(VmState& state, const ModuleCode& code, const ObjectNode& last) {
  if (last.kind != ObjectExprKind::Member || last.base() == kNoObject) return std::nullopt;
  std::string path(code.text(last.member()));
  ObjectId cells = last.base();
  // x = Range("A1").Borders(xlEdgeBottom).LineStyle: a member of the cells' borders.
  if (auto borders = borders_of_node(state, code, cells)) {
    if (!*borders) return Result<Value>(fail(std::move(borders->error())));
    return range_borders_read(state, (*borders)->cells, (*borders)->group + "." + path);
  }
  if (const ObjectNode& group = code.exprs().object(cells);
      group.kind == ObjectExprKind::Member && group.base() != kNoObject &&
      (code.text(group.member()) == "font" || code.text(group.member()) == "interior")) {
    path = fmt::format("{}.{}", code.text(group.member()), path);
    cells = group.base();
  }
  if (!is_range_style_path(path) || path == "font" || path == "interior") return std::nullopt;
  auto object = vba_object_member(state, code, cells);
  if (!object) return Result<Value>(fail(std::move(object.error())));
  const auto* range = std::get_if<RangeRef>(&*object);
  if (range == nullptr) return std::nullopt;
  const RangeRef copy = *range;
  return range_style_read(state, copy, path);
}

}  // namespace

Result<Value> object_member_read(VmState& state, const ModuleCode& code, const ExprNode& n) {
  const ObjectNode& last = code.exprs().object(n.object_member());
  if (last.kind != ObjectExprKind::Member && last.kind != ObjectExprKind::MethodCall) {
    auto object = vba_object_member(state, code, n.object_member());
    if (!object) return fail(std::move(object.error()));
    if (const auto* range = std::get_if<RangeRef>(&*object)) return range_value_read(state, *range);
    if (std::holds_alternative<NothingRef>(*object)) return fail(kMsgObjectNotSet);
    return fail(msg_object_without_value(object_type_name(state, *object)));
  }
  const std::string_view member = code.text(last.member());
  if (member == "count" && last.kind == ObjectExprKind::Member && last.base() != kNoObject) {
    const ObjectNode& lines = code.exprs().object(last.base());
    const std::string_view kind = code.text(lines.member());
    if (lines.kind == ObjectExprKind::Member && lines.base() != kNoObject && (kind == "rows" || kind == "columns")) {
      auto object = vba_object_member(state, code, lines.base());
      if (!object) return fail(std::move(object.error()));
      if (const auto* range = std::get_if<RangeRef>(&*object); range != nullptr && !range->areas.empty()) {
        const CellRect& a = range->areas.front();
        return Value::integer(kind == "rows" ? int64_t{a.last_row} - a.first_row + 1 : int64_t{a.last_col} - a.first_col + 1);
      }
      if (std::holds_alternative<WorksheetRef>(*object)) return Value::integer(kind == "rows" ? kMaxSheetRows : kMaxSheetCols);
    }
  }
  if (auto styled = range_style_member_read(state, code, last)) return std::move(*styled);
  std::optional<ObjectRef> base;
  if (last.base() != kNoObject) {
    auto object = vba_object_member(state, code, last.base());
    if (!object) return fail(std::move(object.error()));
    base = std::move(*object);
  } else {
    auto object = resolve_object_keyword(state, code, last.object());
    if (!object) return fail(std::move(object.error()));
    if (!*object) return fail(msg_member_requires_object(member));
    base = std::move(**object);
  }
  const std::span<const ExprId> arg_list = code.expr_list(last.args());
  return object_member_value(state, code, *base, last.member(),
                             last.kind == ObjectExprKind::MethodCall ? &arg_list : nullptr);
}

// obj.m and Me.m.
Result<Value> property_read(VmState& state, const ModuleCode& code, const ExprNode& n) {
  const Symbol object = resolve_symbol(state.program.symbols, code, n.object());
  const ObjectRef* held = find_object_var(state, object);
  // GetList.Count: the member of what the object Function named without parentheses gives.
  if (held == nullptr) {
    if (auto called = bare_object_function(state, code, object)) {
      if (!*called) return fail(std::move(called->error()));
      return object_member_value(state, code, **called, n.member(), nullptr);
    }
  }
  if (held != nullptr && std::holds_alternative<NothingRef>(*held)) return fail(kMsgObjectNotSet);
  const Symbol member = resolve_symbol(state.program.symbols, code, n.member());
  const std::string_view member_text = code.text(n.member());
  const std::string_view object_text = code.text(n.object());
  if (object_text == "me" && !state.run.me_stack.empty()) {
    return read_class_member(state, state.run.me_stack.back(), member, code, std::nullopt);
  }
  if (held != nullptr) {
    if (const auto* instance = std::get_if<ClassInstanceRef>(held)) {
      const std::string* type = lookup_object_type(state, object);
      return read_class_member(state, instance->id, member, code,
                               type ? std::optional<std::string_view>(*type) : std::nullopt);
    }
    if (const auto* sheet = std::get_if<WorksheetRef>(held)) {
      const std::string key = sheet->sheet;
      return worksheet_member_read(state, key, member_text);
    }
    if (std::holds_alternative<WorkbookRef>(*held)) return workbook_property(state, member_text);
  }
  if (is_workbook_word(object_text)) return workbook_property(state, member_text);
  if (held != nullptr) {
    if (const auto* range = std::get_if<RangeRef>(held)) {
      const RangeRef copy = *range;
      return range_property(state, copy, member_text);
    }
    if (const auto* c = std::get_if<CollectionRef>(held)) {
      if (member_text == "count") return collection_count(state, c->id);
      return fail(member_not_supported_message("Collection", member_text));
    }
    if (const auto* d = std::get_if<DictionaryRef>(held)) {
      const uint64_t id = d->id;
      if (member_text == "count") return dictionary_count(state, id);
      if (member_text == "keys" || member_text == "items") return dictionary_list(state, id, member_text == "keys");
      if (member_text == "comparemode") {
        auto it = state.run.objects.dictionaries.find(id);
        if (it == state.run.objects.dictionaries.end()) return fail(kMsgObjectNotSet);
        return Value::integer(it->second.compare_mode);
      }
      return fail(member_not_supported_message("Dictionary", member_text));
    }
  }
  // Inside a class procedure, an object field of Me is read like a variable of its declared type.
  if (held == nullptr && !state.run.me_stack.empty()) {
    const uint64_t me = state.run.me_stack.back();
    if (auto field = get_instance_object_field(state, me, object)) {
      if (std::holds_alternative<NothingRef>(*field)) return fail(kMsgObjectNotSet);
      if (const auto* instance = std::get_if<ClassInstanceRef>(&*field)) {
        const auto type = instance_field_type(state, me, object);
        return read_class_member(state, instance->id, member, code, optional_view(type));
      }
    }
  }
  // Record fields: the local record, else the module-level one.
  const TextRef fields[] = {n.member()};
  const Value* holder = record_holder(state, object);
  // No variable of that name: an Enum member by its qualified name (Colr.Green).
  if (holder == nullptr && held == nullptr) {
    if (const Value* member_value = lookup_enum_member(state, object_text, member_text)) return *member_value;
    if (object_text == "err") return fail(member_not_supported_message("Err", member_text));
  }
  return walk_fields(code, holder, fields);
}

// The count of a range's areas, rows, columns or cells (`lines` names which), as r.Rows.Count
// reads it; nothing for another member.
std::optional<Value> range_lines_count(const RangeRef& range, std::string_view lines) {
  if (lines == "areas") return Value::integer(static_cast<int64_t>(range.areas.size()));
  if (lines != "rows" && lines != "columns" && lines != "cells") return std::nullopt;
  const bool one = range.areas.size() == 1;
  const CellRect a = one ? ordered_rect(range.areas.front()) : CellRect{};
  const uint64_t rows = one ? uint64_t{a.last_row} - a.first_row + 1 : 0;
  const uint64_t cols = one ? uint64_t{a.last_col} - a.first_col + 1 : 0;
  if (lines == "rows") return Value::integer(static_cast<int64_t>(rows));
  if (lines == "columns") return Value::integer(static_cast<int64_t>(cols));
  const uint64_t cells = rows * cols;
  return Value::integer(static_cast<int64_t>(std::min<uint64_t>(cells, std::numeric_limits<uint32_t>::max())));
}

// root.a.b...
Result<Value> member_chain(VmState& state, const ModuleCode& code, const ExprNode& n) {
  const Symbol root = resolve_symbol(state.program.symbols, code, n.root());
  const std::string_view root_text = code.text(n.root());
  const std::span<const TextRef> members = code.exprs().texts(n.members());
  const ObjectRef* held = find_object_var(state, root);
  // GetRange.Rows.Count: the chain walks from what the object Function named without parentheses
  // gives.
  std::optional<ObjectRef> called;
  if (held == nullptr) {
    if (auto result = bare_object_function(state, code, root)) {
      if (!*result) return fail(std::move(result->error()));
      called = std::move(**result);
      held = &*called;
    }
  }
  if (held != nullptr && std::holds_alternative<NothingRef>(*held)) return fail(kMsgObjectNotSet);
  if (held != nullptr) {
    if (const auto* range = std::get_if<RangeRef>(held); range != nullptr && members.size() == 2) {
      const std::string_view m = code.text(members[0]);
      const std::string_view last = code.text(members[1]);
      if (m == "parent" && last == "name") return Value::str(lookup_sheet_alias(state, range->sheet));
      if (last == "count") {
        if (auto counted = range_lines_count(*range, m)) return std::move(*counted);
      }
    }
    if (const auto* sheet = std::get_if<WorksheetRef>(held); sheet != nullptr && members.size() == 2 &&
                                                              code.text(members[1]) == "count") {
      // ws.Rows.Count, ws.Columns.Count: the lines of a whole sheet.
      const std::string_view lines = code.text(members[0]);
      if (lines == "rows") return Value::integer(kMaxSheetRows);
      if (lines == "columns") return Value::integer(kMaxSheetCols);
    }
    const bool walks = std::holds_alternative<RangeRef>(*held) || std::holds_alternative<WorksheetRef>(*held) ||
                       std::holds_alternative<ClassInstanceRef>(*held);
    if (walks) {
      // ws.UsedRange.Rows.Count, r.Offset(1).Columns.Count: the lines of the range the members
      // before give, not its cells (a Range object does not remember it was reached as Rows).
      if (members.size() >= 3 && code.text(members.back()) == "count") {
        auto lines_of = walk_object_members(state, code, *held, members.first(members.size() - 2));
        if (!lines_of) return fail(std::move(lines_of.error()));
        if (const auto* range = std::get_if<RangeRef>(&*lines_of)) {
          if (auto counted = range_lines_count(*range, code.text(members[members.size() - 2]))) return std::move(*counted);
        }
      }
      // r.Font.Bold, r.EntireRow.Interior.Color: the formatting of the range's cells.
      if (std::holds_alternative<RangeRef>(*held)) {
        if (auto styled = range_style_path_value(state, code, *held, members)) return std::move(*styled);
      }
      // r.EntireRow.Address, ws.UsedRange.Address, p.Boss.Name: each member the object the one
      // before gives, the last one read.
      auto current = walk_object_members(state, code, *held, members.first(members.size() - 1));
      if (!current) return fail(std::move(current.error()));
      return object_member_value(state, code, *current, members.back(), nullptr);
    }
  }
  if ((held != nullptr && std::holds_alternative<WorkbookRef>(*held)) || is_workbook_word(root_text)) {
    if (members.size() == 2 && code.text(members[1]) == "count" &&
        (code.text(members[0]) == "worksheets" || code.text(members[0]) == "sheets")) {
      return Value::integer(static_cast<int64_t>(state.workbook.sheet_order.size()));
    }
  }
  const Value* holder = record_holder(state, root);
  if (holder == nullptr && held == nullptr && root_text == "err") {
    return fail(member_not_supported_message("Err", code.text(members.front())));
  }
  return walk_fields(code, holder, members);
}

// a(i).field: the field of a record element. An array declared with bounds takes every subscript
// within its bounds; a flat Array (as Array() gives) its first subscript alone, counted from 0.
Result<Value> indexed_field(VmState& state, const ModuleCode& code, const ExprNode& n) {
  const std::span<const ExprId> subscripts = code.expr_list(n.subscripts());
  const Symbol name = resolve_symbol(state.program.symbols, code, n.name());
  const std::string_view text = code.text(n.name());
  // coll(1).Salary, d("k").Name, r(2).Address: the member of the object the element gives; GetList().Count
  // the member of what the Function gives.
  const bool function_result = subscripts.empty() && state.program.functions.find(name) != state.program.functions.end();
  if (!state.run.vars.object_arrays.contains(name) &&
      (find_object_var(state, name) != nullptr || call_gives_object(state, name) || function_result)) {
    auto object = element_object(state, code, n.name(), subscripts);
    if (!object) return fail(std::move(object.error()));
    return object_member_value(state, code, *object, n.field(), nullptr);
  }
  // a(i).Count on an array of objects: the member of the element.
  if (state.run.vars.object_arrays.contains(name)) {
    auto object = get_object_array_element(state, code, name, subscripts);
    if (!object) return fail(std::move(object.error()));
    if (std::holds_alternative<NothingRef>(*object)) return fail(kMsgObjectNotSet);
    const TextRef field[] = {n.field()};
    return object_members_value(state, code, *object, field, std::nullopt);
  }
  const Value* holder = record_holder(state, name);
  Value held;  // a failure record below may touch the variables
  const Value* element = nullptr;
  if (holder != nullptr && holder->is_vba_array()) {
    auto indexes = eval_subscripts(state, code, subscripts);
    if (!indexes) return fail(std::move(indexes.error()));
    holder = record_holder(state, name);  // the subscripts may have run code that changed it
    if (holder == nullptr || !holder->is_vba_array()) return fail(msg_not_an_array(text));
    held = *holder;
    auto found = vba_array_element(held.as_vba_array(), *indexes);
    if (!found) {
      auto checked = check_array_subscripts(state, text, *indexes, held.as_vba_array().bounds);
      return fail(checked ? std::string(kMsgSubscriptOutOfRange) : std::move(checked.error()));
    }
    element = *found;
  } else {
    if (subscripts.empty()) return fail(msg_not_an_array(text));
    auto index_value = vm_eval_expr(state, code, subscripts.front());
    if (!index_value) return index_value;
    auto number = vba_value_to_number(*index_value);
    if (!number) return fail(std::move(number.error()));
    uint64_t index = 0;
    if (std::isnan(*number) || *number <= 0.0) {
      index = 0;
    } else if (*number >= 18446744073709551616.0) {
      index = std::numeric_limits<uint64_t>::max();
    } else {
      index = static_cast<uint64_t>(std::nearbyint(*number));
    }
    const Value* array = record_holder(state, name);
    if (array == nullptr || !array->is_array()) return fail(msg_not_an_array(text));
    held = *array;
    const auto& list = held.as_array();
    if (index >= list.size()) {
      const auto signed_index = static_cast<int64_t>(std::min<uint64_t>(index, std::numeric_limits<int64_t>::max()));
      return fail(record_subscript_failure(state, text, signed_index, 0, static_cast<int64_t>(list.size())));
    }
    element = &list[index];
  }
  if (!element->is_record()) {
    // An element of an array of records not stored into yet reads as it is; a number, a text or
    // Empty held by an array of values has no members: VBA's trappable "Object required".
    const auto key = state.run.vars.locals.find(name) != nullptr ? std::nullopt : module_variable_key(state, name);
    const bool records = state.run.vars.local_record_types.contains(name) ||
                         (key && state.run.vars.module_record_types.find(*key) != nullptr);
    if (!records) return fail(kMsgObjectRequired);
    return *element;
  }
  const Record& record = element->as_record();
  auto it = record.find(std::string(code.text(n.field())));
  return it == record.end() ? Value::empty() : it->second;
}

}  // namespace

namespace {

// The properties of a Range or Worksheet that give a value rather than an object.
bool gives_value_not_object(const ObjectRef& object, std::string_view member) {
  static constexpr std::string_view kRangeValues[] = {"value", "value2", "formula", "formula2", "text", "count",
                                                       "address", "row", "column", "numberformat", "hidden"};
  static constexpr std::string_view kSheetValues[] = {"name", "index", "visible", "codename"};
  if (std::holds_alternative<RangeRef>(object)) {
    return std::find(std::begin(kRangeValues), std::end(kRangeValues), member) != std::end(kRangeValues);
  }
  if (std::holds_alternative<WorksheetRef>(object)) {
    return std::find(std::begin(kSheetValues), std::end(kSheetValues), member) != std::end(kSheetValues);
  }
  return false;
}

}  // namespace

Result<ObjectRef> walk_object_members(VmState& state, const ModuleCode& code, ObjectRef object,
                                      std::span<const TextRef> members) {
  for (TextRef member : members) {
    if (std::holds_alternative<NothingRef>(object)) return fail(kMsgObjectNotSet);
    if (const auto* instance = std::get_if<ClassInstanceRef>(&object)) {
      auto next = class_member_object(state, instance->id, resolve_symbol(state.program.symbols, code, member), code,
                                      std::nullopt);
      if (!next) return fail(std::move(next.error()));
      object = std::move(*next);
      continue;
    }
    const std::string_view step = code.text(member);
    auto stepped = object_step(state, code, object, step, nullptr);
    // A property that gives a value (c.Value.Foo, ws.Name.Foo) has no members: 424, as in VBA.
    if (!stepped && gives_value_not_object(object, step)) return fail(kMsgObjectRequired);
    if (!stepped) return fail(member_not_supported_message(object_type_name(state, object), step));
    if (!*stepped) return fail(std::move(stepped->error()));
    object = std::move(**stepped);
  }
  return object;
}

Result<Value> eval_member_expr(VmState& state, const ModuleCode& code, const ExprNode& n) {
  switch (n.kind) {
    case ExprKind::IsNothing:
      return is_nothing(state, code, n);
    case ExprKind::MemberRead:
      return member_read(state, code, n);
    case ExprKind::MethodCall:
      return method_call(state, code, n);
    case ExprKind::WithMember:
      return with_member(state, code, n);
    case ExprKind::PropertyRead:
      return property_read(state, code, n);
    case ExprKind::MemberChain:
      return member_chain(state, code, n);
    case ExprKind::IndexedField:
      return indexed_field(state, code, n);
    case ExprKind::ObjectMember:
      return object_member_read(state, code, n);
    default:
      return fail(msg_method_requires_module_instance(expr_kind_name(n.kind)));
  }
}

}  // namespace vorpane
