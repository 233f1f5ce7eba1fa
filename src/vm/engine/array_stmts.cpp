#include "vm/engine/array_stmts.h"

#include "parser/object_model_stmt_parser.h"
#include "vm/engine/member_expr_eval.h"
#include "vm/engine/member_stmts.h"
#include "vm/objects/object_expr_eval.h"

#include "types/unicode.h"
#include "types/vba_array.h"
#include "vm/engine/array_alloc.h"
#include "vm/engine/declared_types.h"
#include "vm/engine/element_store.h"
#include "vm/engine/expr_eval.h"
#include "vm/engine/failure_records.h"
#include "vm/engine/module_code.h"
#include "vm/engine/static_check_walk.h"
#include "vm/engine/store_messages.h"
#include "vm/engine/variables.h"
#include "vm/engine/vba_conversions.h"
#include "vm/engine/vba_messages.h"
#include "vm/engine/vba_number_rules.h"
#include "vm/objects/array_checks.h"
#include "vm/objects/collection_items.h"
#include "vm/objects/range_addressing.h"
#include "vm/objects/range_styles.h"
#include "vm/objects/range_values.h"
#include "vm/objects/with_targets.h"
#include "vm/procedures/instance_release.h"
#include "vm/value_budgets.h"
#include "vm/procedures/argument_binding.h"
#include "vm/vm_state.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vorpane {
namespace {

// The right-hand side of an element store, within the value budgets.
Result<Value> eval_stored_value(VmState& state, const ModuleCode& code, ExprId id) {
  auto value = vm_eval_expr(state, code, id);
  if (!value) return value;
  if (auto budget = check_value_budgets(state, *value); !budget) return fail(std::move(budget.error()));
  return value;
}

// Whether an element statement of `name` reaches the module-level variable: the procedure has no
// variable of its own of that name (a local hides the module's, as in VBA; a call sets aside its
// caller's variables of the module-level names its body uses).
bool reaches_module_variable(const VmState& state, Symbol name) {
  return state.run.vars.locals.find(name) == nullptr && lookup_module_value(state, name) != nullptr;
}

// The Value an element statement writes into: the local, else the module-level variable of the
// name (null when neither).
Value* local_then_module(VmState& state, Symbol name) {
  if (Value* local = state.run.vars.locals.find(name)) return local;
  return lookup_module_value_mut(state, name);
}

// The declaration of the variable local_then_module finds.
DeclaredType target_declaration(const VmState& state, Symbol name) {
  if (reaches_module_variable(state, name)) return module_declared_type(state, name);
  return state.run.vars.locals.declared(name);
}

// The value a store into a field keeps: converted when the record's Type declares the field with
// a built-in scalar type.
Result<Value> convert_field_value(VmState& state, const std::string* record_type,
                                  std::span<const std::string_view> path, Value value) {
  if (record_type == nullptr) return value;
  const ScalarType scalar = field_scalar_type(state, *record_type, path);
  if (scalar == ScalarType::None) return value;
  return convert_to_declared(state, std::move(value), scalar);
}

// A subscript of a flat array: rounded half to even, negatives and NaN giving 0, numbers beyond
// the unsigned 64-bit range its largest value.
uint64_t flat_array_index(double x) {
  if (std::isnan(x) || x <= 0.0) return 0;
  if (x >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();  // 2^64
  return static_cast<uint64_t>(std::nearbyint(x));
}

// Sets `field` of the element, which becomes a Record holding only that field unless it is one.
void set_element_field(Value& element, std::string_view field, Value value) {
  if (!element.is_record()) element = Value::record(Record{});
  element.record_mut().insert_or_assign(std::string(field), std::move(value));
}

// d(key) = v on a Dictionary variable.
Result<void> assign_dictionary_item(VmState& state, const ModuleCode& code, std::span<const ExprId> args,
                                    uint64_t dictionary, std::string_view name, Value value) {
  if (args.size() != 1) return fail(msg_dictionary_item_needs_one_key(name));
  auto key = vm_eval_expr(state, code, args.front());
  if (!key) return fail(std::move(key.error()));
  return dictionary_assign_item(state, dictionary, std::move(*key), std::move(value));
}

// ReDim of an array of object references.
Result<void> redim_object_array(VmState& state, Symbol name, std::vector<ArrayBound> bounds, bool preserve) {
  auto& arrays = state.run.vars.object_arrays;
  ObjectArray& old = arrays.at(name);
  auto made = new_object_array(state.budgets.max_array_elements, std::move(bounds), old.element_type,
                               old.charge.count());
  if (!made) return fail(std::move(made.error()));
  ObjectArray& fresh = *made;
  if (preserve) {
    const size_t dims = old.bounds.size();
    bool same = dims == fresh.bounds.size() && dims > 0;
    for (size_t d = 0; same && d + 1 < dims; ++d) same = old.bounds[d] == fresh.bounds[d];
    if (!same) return fail(kMsgRedimPreserveObjectArray);
    // The dimensions before the last are equal, so both arrays have the same rows; within a row
    // the elements whose last subscript lies in both ranges move over.
    const ArrayBound o = old.bounds.back();
    const ArrayBound n = fresh.bounds.back();
    const uint64_t old_len = array_bound_len(o);
    const uint64_t new_len = array_bound_len(n);
    if (old_len != 0 && new_len != 0) {
      const int64_t from = std::max(o.lower, n.lower);
      const int64_t to = std::min(o.upper, n.upper);
      const uint64_t rows = fresh.elements.size() / new_len;
      for (uint64_t r = 0; from <= to && r < rows; ++r) {
        const uint64_t old_at = r * old_len + (static_cast<uint64_t>(from) - static_cast<uint64_t>(o.lower));
        const uint64_t new_at = r * new_len + (static_cast<uint64_t>(from) - static_cast<uint64_t>(n.lower));
        const uint64_t count = static_cast<uint64_t>(to) - static_cast<uint64_t>(from) + 1;
        if (old_at + count > old.elements.size()) break;
        std::move(old.elements.begin() + static_cast<ptrdiff_t>(old_at),
                  old.elements.begin() + static_cast<ptrdiff_t>(old_at + count),
                  fresh.elements.begin() + static_cast<ptrdiff_t>(new_at));
      }
    }
  }
  old = std::move(fresh);  // the elements that did not move over are released with the old array
  release_dropped_objects(state);
  return {};
}

// ReDim of a Value array (an unbound name becomes a new local). New elements start with the
// default of the element type: the one the ReDim names (which then holds for the local's later
// stores too), else the one the variable was declared with.
Result<void> redim_value_array(VmState& state, Symbol name, std::vector<ArrayBound> bounds, bool preserve,
                               ScalarType named_type) {
  const bool module_target = reaches_module_variable(state, name);
  DeclaredType declared = target_declaration(state, name);
  if (named_type != ScalarType::None) {
    declared = DeclaredType{named_type, true};
    if (!module_target) state.run.vars.locals.declare(name, declared);
  }
  Value* target = module_target ? lookup_module_value_mut(state, name) : state.run.vars.locals.find(name);
  Value fill = declared.of_elements() ? scalar_type_default(declared.scalar) : Value();
  // The elements of an array of a user-defined Type start as its default record.
  if (const std::string* record_type = lookup_record_type(state, name)) {
    if (const std::vector<TypeField>* fields = lookup_user_type(state, *record_type)) fill = user_type_default(state, *fields);
  }
  // The elements the new array replaces do not count against the run's bound.
  const uint64_t replaced = held_array_elements(target);
  auto redimmed = redimmed_array(state, target, std::move(bounds), preserve, fill, replaced);
  if (!redimmed) return fail(std::move(redimmed.error()));
  Value array = std::move(*redimmed);
  if (target != nullptr) {
    *target = std::move(array);
  } else {
    state.run.vars.locals.set(name, std::move(array));
  }
  return charge_released_elements(replaced);
}


// The byte offset of each character of a text, and the text's size last.
std::vector<size_t> mid_char_offsets(std::string_view text) {
  std::vector<size_t> offsets;
  for (size_t at = 0; at < text.size();) {
    offsets.push_back(at);
    utf8_next(text, at);
  }
  offsets.push_back(text.size());
  return offsets;
}

// Mid(s, start[, length]) = text: the characters of the variable from `start` on are replaced by
// those of the text, at most `length` of them and never past the variable's end, whose length
// stays. A start before 1 or past the end, or a negative length, is error 5, as in VBA.
Result<void> exec_mid_statement(VmState& state, const ModuleCode& code, std::span<const ExprId> args, const Value& value) {
  if (args.size() < 2 || args.size() > 3) return fail(kMsgWrongArgumentCount);
  const ExprNode& target = code.expr(args[0]);
  if (target.kind != ExprKind::Name) return fail("Mid statement: the first argument must be a String variable");
  const Symbol variable = resolve_symbol(state.program.symbols, code, target.name());
  auto held = vm_eval_expr(state, code, args[0]);
  if (!held) return fail(std::move(held.error()));
  if (held->is_null()) return fail(kMsgInvalidUseOfNull);
  auto start_value = vm_eval_expr(state, code, args[1]);
  if (!start_value) return fail(std::move(start_value.error()));
  auto start = vba_value_to_number(*start_value);
  if (!start) return fail(std::move(start.error()));
  std::optional<int64_t> length;
  if (args.size() == 3) {
    auto length_value = vm_eval_expr(state, code, args[2]);
    if (!length_value) return fail(std::move(length_value.error()));
    auto n = vba_value_to_number(*length_value);
    if (!n) return fail(std::move(n.error()));
    length = vba_round_to_int(*n);
    if (*length < 0) return fail(kMsgInvalidProcedureCall);
  }
  if (value.is_null()) return fail(kMsgInvalidUseOfNull);
  const std::string old_text = vba_value_to_text(*held);
  const std::string new_text = vba_value_to_text(value);
  const std::vector<size_t> at = mid_char_offsets(old_text);
  const std::vector<size_t> from = mid_char_offsets(new_text);
  const int64_t old_chars = static_cast<int64_t>(at.size()) - 1;
  const int64_t first = vba_round_to_int(*start);
  if (first < 1 || first > old_chars) return fail(kMsgInvalidProcedureCall);
  int64_t count = std::min<int64_t>(static_cast<int64_t>(from.size()) - 1, old_chars - first + 1);
  if (length) count = std::min(count, *length);
  std::string result = old_text.substr(0, at[first - 1]);
  result.append(new_text, 0, from[count]);
  result.append(old_text, at[first - 1 + count]);
  return assign_variable(state, variable, Value::str(std::move(result)));
}

}  // namespace

Result<void> exec_indexed_assign(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  const Symbol name = stmt_symbol(state, code, stmt.name());
  const std::span<const ExprId> args = code.expr_list(stmt.args());
  auto value = eval_stored_value(state, code, stmt.value());
  if (!value) return fail(std::move(value.error()));
  const std::string_view text = symbol_name(state, name);
  if ((text == "mid" || text == "mid$") && local_then_module(state, name) == nullptr && find_object_var(state, name) == nullptr) {
    return exec_mid_statement(state, code, args, *value);
  }

  if (const ObjectRef* object = find_object_var(state, name)) {
    if (const auto* d = std::get_if<DictionaryRef>(object)) {
      return assign_dictionary_item(state, code, args, d->id, text, std::move(*value));
    }
    if (const auto* range = std::get_if<RangeRef>(object)) {
      const RangeRef held = *range;  // evaluating the index may rebind the variable
      auto target = range_item(state, code, held, args);
      if (!target) return fail(std::move(target.error()));
      return range_value_write(state, *target, false, std::move(*value));
    }
  }

  auto subscripts = eval_subscripts(state, code, args);
  if (!subscripts) return fail(std::move(subscripts.error()));
  // Looked up after the subscripts, whose evaluation may have run code that changed the variable.
  Value* target = local_then_module(state, name);
  if (target == nullptr || !target->is_vba_array()) return fail(msg_not_an_array(text));
  auto index = flat_index_for_subscripts(target->as_vba_array().bounds, *subscripts);
  if (!index || *index >= target->as_vba_array().elements.size()) {
    const std::vector<ArrayBound> bounds = target->as_vba_array().bounds;
    auto checked = check_array_subscripts(state, text, *subscripts, bounds);
    return fail(checked ? std::string(kMsgSubscriptOutOfRange) : std::move(checked.error()));
  }
  // An element of an array of a user-defined Type takes only a record.
  if (!value->is_record() && lookup_record_type(state, name) != nullptr) return fail(kMsgTypeMismatch);
  if (const DeclaredType declared = target_declaration(state, name); declared.of_elements()) {
    // The conversion runs no code: `target` stays valid.
    auto converted = convert_to_declared(state, std::move(*value), declared.scalar);
    if (!converted) return fail(std::move(converted.error()));
    value = std::move(converted);
  }
  target->vba_array_mut().elements[*index] = std::move(*value);
  return {};
}

namespace {

// held.Path.Font.Bold = v where the path reaches a Range (none on the way, or EntireColumn and the
// like): the formatting member written on that range. Nothing when the path names no formatting
// member of a range.
std::optional<Result<void>> range_style_path_write(VmState& state, const ModuleCode& code, const ObjectRef& held,
                                                   std::span<const TextRef> path, ExprId value_expr) {
  if (std::holds_alternative<ClassInstanceRef>(held)) return std::nullopt;
  std::vector<std::string_view> members;
  members.reserve(path.size());
  for (TextRef m : path) members.push_back(code.text(m));
  size_t first = 0;
  while (first < members.size() && !is_range_style_path(members[first])) ++first;
  if (first == members.size()) return std::nullopt;
  auto target = walk_object_members(state, code, held, path.first(first));
  if (!target) return Result<void>(fail(std::move(target.error())));
  const auto* range = std::get_if<RangeRef>(&*target);
  if (range == nullptr) return std::nullopt;
  const RangeRef cells = *range;
  auto value = vm_eval_expr(state, code, value_expr);
  if (!value) return Result<void>(fail(std::move(value.error())));
  return range_style_write(state, cells, joined_member_path(members, first), *value);
}

}  // namespace

Result<void> exec_element_field_assign(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  const Symbol name = stmt_symbol(state, code, stmt.name());
  if (const ObjectRef* held = find_object_var(state, name)) {
    // ws.UsedRange.Value = v, p.Boss.Name = v: the member of the object the path reaches.
    const std::span<const TextRef> path = code.exprs().texts(stmt.members());
    // r.Font.Bold = True, r.EntireColumn.Interior.Color = c: the formatting the saved file carries.
    if (auto styled = range_style_path_write(state, code, *held, path, stmt.value())) return std::move(*styled);
    // Selection.Font.Bold = True on what holds no cells: nothing the model holds changes.
    if (!std::holds_alternative<ClassInstanceRef>(*held) &&
        std::any_of(path.begin(), path.end(), [&](TextRef m) { return is_screen_only_member(code.text(m)); })) {
      const ExprId value = stmt.value();
      if (auto evaluated = eval_for_effects(state, code, std::span(&value, 1)); !evaluated) return evaluated;
      note_screen_only_statement(state);
      return {};
    }
    auto target = walk_object_members(state, code, *held, path.first(path.size() - 1));
    if (!target) return fail(std::move(target.error()));
    return write_object_member(state, code, std::move(*target), path.back(), {}, stmt.value());
  }
  auto value = eval_stored_value(state, code, stmt.value());
  if (!value) return fail(std::move(value.error()));
  const std::span<const TextRef> members = code.exprs().texts(stmt.members());
  std::vector<std::string_view> path;
  path.reserve(members.size());
  for (TextRef m : members) path.push_back(code.text(m));

  // A module-level variable the procedure reaches takes the store only when it holds a Record;
  // otherwise the local of that name does, created when absent.
  VbaVariables& vars = state.run.vars;
  Value* target = reaches_module_variable(state, name) ? lookup_module_value_mut(state, name) : nullptr;
  const std::string* record_type = nullptr;
  if (target != nullptr && target->is_record()) {
    if (auto key = module_variable_key(state, name)) record_type = vars.module_record_types.find(*key);
  } else {
    target = vars.locals.find(name);
    if (target == nullptr) {
      vars.locals.set(name, Value::record(Record{}));
      target = vars.locals.find(name);
    }
    if (auto it = vars.local_record_types.find(name); it != vars.local_record_types.end()) record_type = &it->second;
  }
  auto converted = convert_field_value(state, record_type, path, std::move(*value));
  if (!converted) return fail(std::move(converted.error()));
  store_nested_element(*target, path, std::move(*converted));
  return {};
}

Result<void> exec_array_element_assign(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  const Symbol name = stmt_symbol(state, code, stmt.name());
  const std::span<const ExprId> subscripts = code.expr_list(stmt.subscripts());
  const std::string_view field = code.text(stmt.field());
  // coll(1).Salary = v: the member of the object the element gives.
  if (!state.run.vars.object_arrays.contains(name) &&
      (find_object_var(state, name) != nullptr || call_gives_object(state, name))) {
    auto object = element_object(state, code, stmt.name(), subscripts);
    if (!object) return fail(std::move(object.error()));
    return write_object_member(state, code, std::move(*object), stmt.field(), {}, stmt.value());
  }
  // arr(1).Name = v on an array of objects (Dim arr(1 To 3) As Person): the element's member.
  if (state.run.vars.object_arrays.contains(name)) {
    auto object = get_object_array_element(state, code, name, subscripts);
    if (!object) return fail(std::move(object.error()));
    if (std::holds_alternative<NothingRef>(*object)) return fail(kMsgObjectNotSet);
    return write_object_member(state, code, std::move(*object), stmt.field(), {}, stmt.value());
  }
  auto value = eval_stored_value(state, code, stmt.value());
  if (!value) return fail(std::move(value.error()));
  const std::string_view text = symbol_name(state, name);
  const std::string_view field_path[] = {field};
  auto& record_types = state.run.vars.local_record_types;

  // An array of plain values (numbers, texts, Empty) holds no objects and no records: a member of
  // its element is VBA's trappable "Object required", once the subscripts are found in range.
  const Value* plain_held = state.run.vars.locals.find(name);
  bool plain_values = plain_held != nullptr ? plain_held->is_vba_array() && !record_types.contains(name) : false;
  if (plain_held == nullptr) {
    plain_held = lookup_module_value(state, name);
    const auto key = module_variable_key(state, name);
    plain_values = plain_held != nullptr && plain_held->is_vba_array() &&
                   (!key || state.run.vars.module_record_types.find(*key) == nullptr);
  }
  if (plain_values) {
    auto evaluated = eval_subscripts(state, code, subscripts);
    if (!evaluated) return fail(std::move(evaluated.error()));
    const Value* array = state.run.vars.locals.find(name);
    if (array == nullptr) array = lookup_module_value(state, name);
    if (array == nullptr || !array->is_vba_array()) return fail(msg_not_an_array(text));
    auto index = vba_array_flat_index(array->as_vba_array(), *evaluated);
    if (!index || *index >= array->as_vba_array().elements.size()) {
      const std::vector<ArrayBound> bounds = array->as_vba_array().bounds;
      auto checked = check_array_subscripts(state, text, *evaluated, bounds);
      return fail(checked ? std::string(kMsgSubscriptOutOfRange) : std::move(checked.error()));
    }
    return fail(kMsgObjectRequired);
  }
  if (plain_held != nullptr && plain_held->is_array()) return fail(kMsgObjectRequired);

  // An array declared with bounds (Dim pts(1 To 2) As T, local or module-level): every subscript
  // counts, within the bounds.
  const Value* local = state.run.vars.locals.find(name);
  const bool local_records = local != nullptr && local->is_vba_array() && record_types.find(name) != record_types.end();
  if (local_records || module_variable_key(state, name)) {
    auto evaluated = eval_subscripts(state, code, subscripts);
    if (!evaluated) return fail(std::move(evaluated.error()));
    // Looked up after the subscripts, whose evaluation may have run code that changed the variable.
    const bool is_local = local_records;
    Value* target = is_local ? state.run.vars.locals.find(name) : lookup_module_value_mut(state, name);
    if (target == nullptr || !target->is_vba_array()) return fail(msg_not_an_array(text));
    auto index = vba_array_flat_index(target->as_vba_array(), *evaluated);
    if (!index || *index >= target->as_vba_array().elements.size()) {
      const std::vector<ArrayBound> bounds = target->as_vba_array().bounds;
      auto checked = check_array_subscripts(state, text, *evaluated, bounds);
      return fail(checked ? std::string(kMsgSubscriptOutOfRange) : std::move(checked.error()));
    }
    const std::string* record_type = nullptr;
    if (is_local) {
      if (auto it = record_types.find(name); it != record_types.end()) record_type = &it->second;
    } else if (const auto key = module_variable_key(state, name)) {
      record_type = state.run.vars.module_record_types.find(*key);
    }
    auto converted = convert_field_value(state, record_type, field_path, std::move(*value));
    if (!converted) return fail(std::move(converted.error()));
    target = is_local ? state.run.vars.locals.find(name) : lookup_module_value_mut(state, name);
    set_element_field(target->vba_array_mut().elements[*index], field, std::move(*converted));
    return {};
  }

  // A flat Array (as Array() gives) is indexed by its first subscript alone, counted from 0.
  if (subscripts.empty()) return fail(kMsgSubscriptOutOfRange);
  auto first = vm_eval_expr(state, code, subscripts.front());
  if (!first) return fail(std::move(first.error()));
  auto number = vba_value_to_number(*first);
  if (!number) return fail(std::move(number.error()));
  const uint64_t index = flat_array_index(*number);
  Value* target = state.run.vars.locals.find(name);
  if (target == nullptr || !target->is_array()) return fail(msg_not_an_array(text));
  const size_t count = target->as_array().size();
  if (index >= count) {
    const auto shown = static_cast<int64_t>(std::min<uint64_t>(index, std::numeric_limits<int64_t>::max()));
    return fail(record_subscript_failure(state, text, shown, 0, static_cast<int64_t>(count)));
  }
  const auto record_type = record_types.find(name);
  auto converted = convert_field_value(state, record_type == record_types.end() ? nullptr : &record_type->second,
                                       field_path, std::move(*value));
  if (!converted) return fail(std::move(converted.error()));
  set_element_field(target->array_mut()[static_cast<size_t>(index)], field, std::move(*converted));
  return {};
}

namespace {

// The record variable `name` holds (a local before a module variable), when its field `field`
// is an array; null otherwise.
Value* record_with_array_field(VmState& state, Symbol name, const std::string& field) {
  Value* held = state.run.vars.locals.find(name);
  if (held == nullptr) held = lookup_module_value_mut(state, name);
  if (held == nullptr || !held->is_record()) return nullptr;
  const auto it = held->as_record().find(field);
  return it != held->as_record().end() && it->second.is_vba_array() ? held : nullptr;
}

}  // namespace

std::optional<Result<void>> write_record_array_element(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  if (!stmt.object().present() || stmt.args().count == 0) return std::nullopt;
  const Symbol name = stmt_symbol(state, code, stmt.object());
  const std::string field(code.text(stmt.member()));
  if (record_with_array_field(state, name, field) == nullptr) return std::nullopt;
  auto subscripts = eval_subscripts(state, code, code.expr_list(stmt.args()));
  if (!subscripts) return Result<void>(fail(std::move(subscripts.error())));
  auto value = eval_stored_value(state, code, stmt.value());
  if (!value) return Result<void>(fail(std::move(value.error())));
  VbaVariables& vars = state.run.vars;
  const std::string* record_type = nullptr;
  if (vars.locals.find(name) != nullptr) {
    if (auto it = vars.local_record_types.find(name); it != vars.local_record_types.end()) record_type = &it->second;
  } else if (auto key = module_variable_key(state, name)) {
    record_type = vars.module_record_types.find(*key);
  }
  const std::string_view path[] = {field};
  auto converted = convert_field_value(state, record_type, path, std::move(*value));
  if (!converted) return Result<void>(fail(std::move(converted.error())));
  // Looked up again: evaluating the subscripts and the value may have run code that changed it.
  Value* held = record_with_array_field(state, name, field);
  if (held == nullptr) return Result<void>(fail(kMsgObjectRequired));
  VbaArray& array = held->record_mut()[field].vba_array_mut();
  auto index = vba_array_flat_index(array, *subscripts);
  if (!index || *index >= array.elements.size()) return Result<void>(fail(kMsgSubscriptOutOfRange));
  array.elements[*index] = std::move(*converted);
  return Result<void>();
}

Result<void> exec_redim(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  const Symbol name = stmt_symbol(state, code, stmt.name());
  auto bounds = eval_array_bounds(state, code, code.stmts().bounds(stmt.bounds()));
  if (!bounds) return fail(std::move(bounds.error()));
  // A ReDim never moves a name between the Value maps and the object arrays.
  if (state.run.vars.object_arrays.contains(name)) {
    return redim_object_array(state, name, std::move(*bounds), stmt.preserve());
  }
  const ScalarType named_type =
      stmt.type_name().present() ? scalar_type_of(code.text(stmt.type_name())) : ScalarType::None;
  return redim_value_array(state, name, std::move(*bounds), stmt.preserve(), named_type);
}

// ReDim rec.arr(...), or ReDim .arr(...) inside With rec: the array field of a record variable
// (a local before a module-level one) takes the new bounds, its elements the default of the field's
// declared type. Only a record has such a field; an object's member is no array to resize.
Result<void> exec_redim_member(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  Symbol name = kNoSymbol;
  if (stmt.name().present()) {
    name = stmt_symbol(state, code, stmt.name());
  } else {
    auto with = current_with_object(state);
    if (!with) return fail(std::move(with.error()));
    name = with->record_variable;
  }
  const std::string field(code.text(stmt.member()));
  auto bounds = eval_array_bounds(state, code, code.stmts().bounds(stmt.bounds()));
  if (!bounds) return fail(std::move(bounds.error()));
  const std::string* record_type = lookup_record_type(state, name);
  // Looked up after the bounds, whose evaluation may have run code that changed the variable.
  Value* held = name == kNoSymbol ? nullptr : state.run.vars.locals.find(name);
  if (held == nullptr && name != kNoSymbol) held = lookup_module_value_mut(state, name);
  if (held == nullptr || !held->is_record()) return fail(kMsgObjectRequired);
  const auto slot = held->as_record().find(field);
  if (slot == held->as_record().end()) return fail(fmt::format("Method or data member not found: '{}'", field));
  Value fill;
  if (record_type != nullptr) {
    const std::string_view path[] = {field};
    const ScalarType element = field_scalar_type(state, *record_type, path);
    if (element != ScalarType::None) fill = scalar_type_default(element);
    if (const std::vector<TypeField>* fields = lookup_user_type(state, *record_type)) {
      for (const TypeField& f : *fields) {
        if (f.name != field) continue;
        if (const std::vector<TypeField>* inner = lookup_user_type(state, f.type_name)) fill = user_type_default(state, *inner);
      }
    }
  }
  const uint64_t replaced = held_array_elements(&slot->second);
  auto array = redimmed_array(state, &slot->second, std::move(*bounds), stmt.preserve(), fill, replaced);
  if (!array) return fail(std::move(array.error()));
  held->record_mut()[field] = std::move(*array);
  return charge_released_elements(replaced);
}

namespace {

// Whether the statements declare the name as an array with bounds (Dim a(1 To 3)), looking into
// nested blocks and Dim lines of several names.
bool block_declares_fixed(VmState& state, const ModuleCode& code, std::span<const StmtEntry> block, Symbol name) {
  for (const StmtEntry& entry : block) {
    const Stmt& s = entry.stmt;
    if ((s.kind == StmtKind::DimArray || s.kind == StmtKind::DimTypedArray) && stmt_symbol(state, code, s.name()) == name) {
      return !code.stmts().bounds(s.bounds()).empty();
    }
    if (s.kind == StmtKind::Sequence) {
      for (const Stmt& inner : code.stmts().statements(s.statements())) {
        if ((inner.kind == StmtKind::DimArray || inner.kind == StmtKind::DimTypedArray) &&
            stmt_symbol(state, code, inner.name()) == name) {
          return !code.stmts().bounds(inner.bounds()).empty();
        }
      }
    }
    for (StmtBlock nested : nested_blocks(code, s)) {
      if (block_declares_fixed(state, code, code.block(nested), name)) return true;
    }
  }
  return false;
}

// A fixed-size array (declared with its bounds) keeps them through Erase; a dynamic one (Dim a(),
// ReDim) is released, as VBA does: UBound of it is then error 9 until the next ReDim.
bool is_fixed_array(VmState& state, const ModuleCode& code, Symbol name, bool local) {
  if (local) {
    const RunState& run = state.run;
    if (run.call_stack.empty() || run.call_stack.back().code == nullptr) return false;
    const CallFrame& frame = run.call_stack.back();
    return block_declares_fixed(state, *frame.code, frame.code->block(frame.body), name);
  }
  const ParsedModule& module = code.module();
  for (const auto* variables : {&module.module_variables, &module.class_variables}) {
    for (const ModuleVariable& v : *variables) {
      if (v.is_array && symbol_name(state, name) == v.name) return !v.dims.empty();
    }
  }
  return true;  // a module variable of another module: kept as declared
}

}  // namespace

Result<void> exec_erase(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  const Symbol name = stmt_symbol(state, code, stmt.name());
  VbaVariables& vars = state.run.vars;
  if (auto it = vars.object_arrays.find(name); it != vars.object_arrays.end()) {
    std::fill(it->second.elements.begin(), it->second.elements.end(), ObjectRef(NothingRef{}));
    release_dropped_objects(state);
    return {};
  }
  // A fixed array keeps its bounds and every element goes back to the default of the declared
  // element type (0 of a number type, "" of a String, Empty of a Variant); a dynamic one is left
  // with no elements. A flat Array, a scalar or an unbound name is left as it is.
  auto clear = [](Value& v, DeclaredType declared, bool fixed) {
    VbaArray fresh;
    if (fixed) {
      fresh.bounds = v.as_vba_array().bounds;
      const Value element = declared.of_elements() ? scalar_type_default(declared.scalar) : Value::empty();
      fresh.elements.assign(v.as_vba_array().elements.size(), element);
    }
    v = Value::vba_array(std::move(fresh));
  };
  if (Value* local = vars.locals.find(name); local != nullptr && local->is_vba_array()) {
    const bool fixed = is_fixed_array(state, code, name, true);
    local = vars.locals.find(name);
    clear(*local, vars.locals.declared(name), fixed);
    return {};
  }
  Value* module_value = lookup_module_value_mut(state, name);
  if (module_value != nullptr && module_value->is_vba_array()) {
    const bool fixed = is_fixed_array(state, code, name, false);
    module_value = lookup_module_value_mut(state, name);
    clear(*module_value, module_declared_type(state, name), fixed);
  }
  return {};
}

}  // namespace vorpane
