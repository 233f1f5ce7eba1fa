#include "vm/procedures/byref_bindings.h"

#include "types/vba_array.h"
#include "vm/engine/declared_types.h"
#include "vm/engine/element_store.h"
#include "vm/engine/variables.h"
#include "vm/engine/vba_messages.h"
#include "vm/procedures/byref_targets.h"
#include "vm/procedures/object_types.h"
#include "vm/procedures/proc_entry.h"
#include "vm/procedures/property_calls.h"
#include "vm/vm_state.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <vector>

namespace vorpane {
namespace {

// Whose variables a binding names: the scope that is live, or (while the call runs, for the
// statement step) the caller's, some of whose variables the call set aside under names of its own.
enum class TargetScope : uint8_t { Live, Caller };

// A name the running call set aside although the caller had no variable of its own under it: to
// the caller the name means the module-level variable (when there is one).
bool names_callers_module_variable(VmState& state, const SetAsideLocal& b) {
  return !b.bound && lookup_module_value(state, b.name) != nullptr;
}

// The caller's local value of that name: set aside by the running call, or live. In the caller's
// scope a name without a local of the caller's is its module-level variable.
Value* caller_local(VmState& state, Symbol s, TargetScope scope) {
  if (scope == TargetScope::Caller) {
    if (SetAsideLocal* b = caller_binding(state, s)) {
      if (b->bound) return &b->value;
      return names_callers_module_variable(state, *b) ? lookup_module_value_mut(state, s) : nullptr;
    }
    if (Value* live = state.run.vars.locals.find(s)) return live;
    return lookup_module_value_mut(state, s);
  }
  return state.run.vars.locals.find(s);
}

// The variable an owner part names ("l:" a local, "m:" a module-level variable); null when it does
// not exist.
Value* owner_variable(VmState& state, bool local, std::string_view module, std::string_view name,
                      TargetScope scope) {
  const SymbolTable& symbols = state.program.symbols;
  const Symbol s = symbols.find(name);
  if (s == kNoSymbol) return nullptr;
  if (local) return caller_local(state, s, scope);
  Symbol m = kNoSymbol;
  if (!module.empty()) {
    m = symbols.find(module);
    if (m == kNoSymbol) return nullptr;
  }
  return state.run.vars.module_values.find(ScopedKey{m, s});
}

// An owner part split into (local?, module, name); the failure names what is wrong with it.
struct Owner {
  bool local = false;
  std::string_view module;
  std::string_view name;
};
enum class OwnerProblem { Unsupported, Invalid };

std::variant<Owner, OwnerProblem> parse_owner(std::string_view target) {
  if (target.size() < 2 || !(target.starts_with("l:") || target.starts_with("m:"))) return OwnerProblem::Unsupported;
  if (target.starts_with("l:")) return Owner{true, {}, target.substr(2)};
  const std::string_view rest = target.substr(2);
  const size_t colon = rest.find(':');
  if (colon == std::string_view::npos) return OwnerProblem::Invalid;
  return Owner{false, rest.substr(0, colon), rest.substr(colon + 1)};
}

std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> parts;
  for (;;) {
    const size_t dot = path.find('.');
    parts.push_back(path.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    path.remove_prefix(dot + 1);
  }
}

// The element an array binding or a record-array binding addresses: a plain Array by its first
// subscript counted from 0, a VbaArray by all of them.
Result<Value*> array_element(Value& array, std::span<const int64_t> subscripts) {
  if (array.is_array()) {
    if (subscripts.empty()) return fail("missing index");
    std::vector<Value>& items = array.array_mut();
    const int64_t i = subscripts.front();
    if (i < 0 || static_cast<uint64_t>(i) >= items.size()) return fail(kMsgSubscriptOutOfRange);
    return &items[static_cast<size_t>(i)];
  }
  VbaArray& vba = array.vba_array_mut();
  auto flat = vba_array_flat_index(vba, subscripts);
  if (!flat) return fail(std::move(flat.error()));
  return &vba.elements[*flat];
}

// A record-array binding decoded: owner, subscripts and field, or the failure of the first part
// that does not decode.
struct RecordArrayBinding {
  Owner owner;
  std::vector<int64_t> subscripts;
  std::string_view field;
};
Result<RecordArrayBinding> decode_record_array(std::string_view binding) {
  const std::string_view rest = binding.substr(kByRefRecordArrayPrefix.size());
  const size_t last = rest.rfind('|');
  if (last == std::string_view::npos) return fail("invalid record-array ByRef target");
  const std::string_view head = rest.substr(0, last);
  const size_t first = head.find('|');
  if (first == std::string_view::npos) return fail("invalid record-array ByRef target");
  auto owner = parse_owner(head.substr(0, first));
  if (const auto* problem = std::get_if<OwnerProblem>(&owner)) {
    return fail(*problem == OwnerProblem::Unsupported ? "unsupported record-array ByRef owner"
                                                      : "invalid record-array ByRef owner");
  }
  auto subscripts = parse_byref_subscripts(head.substr(first + 1));
  if (!subscripts) return fail("invalid record-array ByRef index");
  return RecordArrayBinding{std::get<Owner>(owner), std::move(*subscripts), rest.substr(last + 1)};
}

// The record element a record-array binding addresses.
Result<Record*> record_array_element(VmState& state, const RecordArrayBinding& b, TargetScope scope) {
  Value* array = owner_variable(state, b.owner.local, b.owner.module, b.owner.name, scope);
  if (array == nullptr || !(array->is_array() || array->is_vba_array())) {
    return fail(fmt::format("'{}' is not a record array", b.owner.name));
  }
  auto element = array_element(*array, b.subscripts);
  if (!element) return fail(std::move(element.error()));
  if (!(*element)->is_record()) return fail("record-array element is not a record");
  return &(*element)->record_mut();
}

// A record binding decoded: owner and field path.
struct RecordBinding {
  Owner owner;
  std::string_view path;
};
Result<RecordBinding> decode_record(std::string_view binding) {
  const std::string_view rest = binding.substr(kByRefRecordPrefix.size());
  const size_t bar = rest.find('|');
  if (bar == std::string_view::npos) return fail("invalid record ByRef target");
  auto owner = parse_owner(rest.substr(0, bar));
  if (const auto* problem = std::get_if<OwnerProblem>(&owner)) {
    return fail(*problem == OwnerProblem::Unsupported ? "unsupported record ByRef owner" : "invalid record ByRef owner");
  }
  return RecordBinding{std::get<Owner>(owner), rest.substr(bar + 1)};
}

// A Property binding decoded: the instance identity and the Property name.
std::optional<std::pair<uint64_t, std::string_view>> decode_property(std::string_view binding) {
  std::string_view rest = binding.substr(kByRefPropertyPrefix.size());
  const size_t bar = rest.find('|');
  if (bar == std::string_view::npos) return std::nullopt;
  std::string_view digits = rest.substr(0, bar);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  uint64_t id = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return std::make_pair(id, rest.substr(bar + 1));
}

// The current value of a binding's target, or nothing when it cannot be read.
// Read while the call runs: a name the call set aside means the caller's variable.
std::optional<Value> read_target(VmState& state, std::string_view binding) {
  constexpr TargetScope scope = TargetScope::Caller;
  if (binding.starts_with(kByRefPropertyPrefix)) {
    auto property = decode_property(binding);
    if (!property) return std::nullopt;
    auto value = property_get_for_byref(state, property->first, property->second);
    if (!value) return std::nullopt;
    return std::move(*value);
  }
  if (binding.starts_with(kByRefRecordPrefix)) {
    auto b = decode_record(binding);
    if (!b) return std::nullopt;
    const Value* at = owner_variable(state, b->owner.local, b->owner.module, b->owner.name, scope);
    for (std::string_view field : split_path(b->path)) {
      if (at == nullptr || !at->is_record()) return std::nullopt;
      auto it = at->as_record().find(std::string(field));
      at = it == at->as_record().end() ? nullptr : &it->second;
    }
    if (at == nullptr) return std::nullopt;
    return *at;
  }
  if (binding.starts_with(kByRefRecordArrayPrefix)) {
    auto b = decode_record_array(binding);
    if (!b) return std::nullopt;
    // Read through a copy, so that reading never unshares the caller's array.
    const Value* array = owner_variable(state, b->owner.local, b->owner.module, b->owner.name, scope);
    if (array == nullptr || !(array->is_array() || array->is_vba_array())) return std::nullopt;
    Value copy = *array;
    auto element = array_element(copy, b->subscripts);
    if (!element || !(*element)->is_record()) return std::nullopt;
    auto it = (*element)->as_record().find(std::string(b->field));
    if (it == (*element)->as_record().end()) return std::nullopt;
    return it->second;
  }
  if (auto marker = parse_byref_marker_name(binding)) {
    const Value* array = owner_variable(state, marker->local, marker->module, marker->name, scope);
    if (array == nullptr || !(array->is_array() || array->is_vba_array())) return std::nullopt;
    Value copy = *array;
    auto element = array_element(copy, marker->subscripts);
    if (!element) return std::nullopt;
    return **element;
  }
  // A plain binding reads the local of that name only.
  const Symbol s = state.program.symbols.find(binding);
  if (s == kNoSymbol) return std::nullopt;
  if (const Value* v = caller_local(state, s, scope)) return *v;
  return std::nullopt;
}

// The caller's object variable of that name while the call runs: the local the call set aside
// (none: the module-level one), or the one a lookup finds when the call did not set it aside.
std::optional<ObjectRef> caller_object(VmState& state, Symbol s) {
  if (SetAsideLocal* b = caller_binding(state, s)) {
    if (const ShadowedBinding* extras = caller_binding_extras(state, *b); extras != nullptr && extras->object) {
      return *extras->object;
    }
    if (auto key = module_object_key(state, s)) {
      if (const ObjectRef* o = state.run.vars.module_objects.find(*key)) return *o;
    }
    return std::nullopt;
  }
  return lookup_object_var(state, s);
}

// A plain binding: the caller's local the call set aside takes the value (converted to the type it
// was declared with); otherwise an assignment to the name.
Result<void> write_variable(VmState& state, Symbol s, Value value, TargetScope scope) {
  if (scope == TargetScope::Caller) {
    SetAsideLocal* b = caller_binding(state, s);
    if (b != nullptr && names_callers_module_variable(state, *b)) {
      // The callee has a variable of that name: the store goes past it to the module-level one.
      const DeclaredType declared = module_declared_type(state, s);
      if (declared.of_variable()) {
        auto converted = convert_to_declared(state, std::move(value), declared.scalar);
        if (!converted) return fail(std::move(converted.error()));
        value = std::move(*converted);
      }
      if (Value* module_value = lookup_module_value_mut(state, s)) *module_value = std::move(value);
      return {};
    }
    if (b != nullptr) {
      const DeclaredType declared = b->declared;
      if (declared.of_variable()) {
        auto converted = convert_to_declared(state, std::move(value), declared.scalar);
        if (!converted) return fail(std::move(converted.error()));
        value = std::move(*converted);
      }
      // The conversion runs no code: the binding is where it was.
      b->value = std::move(value);
      b->bound = true;
      return {};
    }
  }
  return assign_variable(state, s, std::move(value));
}

Result<void> write_back(VmState& state, std::string_view binding, Value value, TargetScope scope);

}  // namespace

void settle_unshared_byref_bindings(VmState& state, const ProcEntry& proc) {
  RunState& run = state.run;
  if (run.call_stack.empty() || run.call_stack.back().byref.empty()) return;
  if (!run.call_stack.empty() && !run.call_stack.back().object_byref.empty()) return;
  std::vector<ByRefBinding>& map = run.call_stack.back().byref;
  for (size_t i = 0; i < map.size(); ++i) {
    const ByRefBinding& b = map[i];
    if (b.plain == kNoSymbol) return;
    for (size_t j = 0; j < i; ++j) {
      if (map[j].plain == b.plain) return;  // two parameters alias one variable
    }
    const auto param = std::find(proc.params.begin(), proc.params.end(), b.param);
    if (param == proc.params.end()) return;
    const size_t index = static_cast<size_t>(param - proc.params.begin());
    const DeclaredType param_declared =
        index < proc.param_declarations.size() ? proc.param_declarations[index] : DeclaredType{};
    DeclaredType target_declared;
    if (const SetAsideLocal* aside = caller_binding(state, b.plain)) {
      if (!aside->bound) return;  // the name means the module-level variable to the caller
      target_declared = aside->declared;
    } else {
      if (!proc.self_contained || run.vars.locals.find(b.plain) == nullptr) return;
      target_declared = run.vars.locals.declared(b.plain);
    }
    // A store the parameter keeps but the variable would refuse fails at the statement that made it.
    if (target_declared != DeclaredType{} && target_declared != param_declared) return;
  }
  for (ByRefBinding& b : map) b.synced = false;
}

void flush_byref_value_bindings(VmState& state) {
  if (state.run.call_stack.empty()) return;
  if (!state.run.call_stack.back().byref.empty() && !state.run.call_stack.back().byref.front().synced) return;
  // Runs before every statement of a call with ByRef parameters, so it copies nothing it need not.
  // Reading a Property target runs code, which may push and pop maps of its own: the bindings are
  // found again by depth and index after each read, and a marked target is read from a copy.
  const size_t depth = state.run.call_stack.size() - 1;
  for (size_t i = 0; i < state.run.call_stack[depth].byref.size(); ++i) {
    const ByRefBinding& b = state.run.call_stack[depth].byref[i];
    const Symbol param = b.param;
    if (b.plain != kNoSymbol) {
      if (const Value* v = caller_local(state, b.plain, TargetScope::Caller)) state.run.vars.locals.set(param, *v);
      continue;
    }
    const std::string target = b.target;
    if (auto value = read_target(state, target)) state.run.vars.locals.set(param, std::move(*value));
  }
}

void flush_byref_object_bindings(VmState& state) {
  if (state.run.call_stack.empty()) return;
  for (const ObjectByRefBinding& b : state.run.call_stack.back().object_byref) {
    const Symbol target = state.program.symbols.find(b.target);
    if (target == kNoSymbol) continue;
    if (auto object = caller_object(state, target)) state.run.vars.local_objects.insert_or_assign(b.param, *object);
  }
}

Result<void> write_back_byref_argument(VmState& state, std::string_view binding, Value value) {
  return write_back(state, binding, std::move(value), TargetScope::Live);
}

Result<void> write_back_byref_in_call(VmState& state, const ByRefBinding& binding, Value value) {
  if (binding.plain != kNoSymbol) return write_variable(state, binding.plain, std::move(value), TargetScope::Caller);
  const std::string target = binding.target;  // a Property Let runs code that may move the bindings
  return write_back(state, target, std::move(value), TargetScope::Caller);
}

Result<void> store_byref_object_in_call(VmState& state, std::string_view target, ObjectRef object) {
  const Symbol s = state.program.symbols.intern(target);
  SetAsideLocal* aside = caller_binding(state, s);
  ShadowedBinding* b = aside != nullptr ? caller_binding_extras(state, *aside) : nullptr;
  if (b == nullptr || !(b->object || b->type)) return set_object_variable(state, s, std::move(object));
  if (b->type && !object_matches_type(state, object, *b->type)) {
    return fail(msg_object_requires_type(symbol_name(state, s), *b->type));
  }
  b->object = std::move(object);
  return {};
}

namespace {

Result<void> write_back(VmState& state, std::string_view binding, Value value, TargetScope scope) {
  if (binding.starts_with(kByRefPropertyPrefix)) {
    auto property = decode_property(binding);
    if (!property) return fail("invalid Property ByRef target");
    return property_let_for_byref(state, property->first, property->second, std::move(value));
  }
  if (binding.starts_with(kByRefRecordPrefix)) {
    auto b = decode_record(binding);
    if (!b) return fail(std::move(b.error()));
    Value* record = owner_variable(state, b->owner.local, b->owner.module, b->owner.name, scope);
    if (record == nullptr || !record->is_record()) return fail(fmt::format("'{}' is not a record", b->owner.name));
    const std::vector<std::string_view> path = split_path(b->path);
    store_nested_element(*record, path, std::move(value));
    return {};
  }
  if (binding.starts_with(kByRefRecordArrayPrefix)) {
    auto b = decode_record_array(binding);
    if (!b) return fail(std::move(b.error()));
    auto record = record_array_element(state, *b, scope);
    if (!record) return fail(std::move(record.error()));
    (*record)->insert_or_assign(std::string(b->field), std::move(value));
    return {};
  }
  if (auto marker = parse_byref_marker_name(binding)) {
    Value* array = owner_variable(state, marker->local, marker->module, marker->name, scope);
    if (array == nullptr || !(array->is_array() || array->is_vba_array())) return fail(msg_not_an_array(marker->name));
    auto element = array_element(*array, marker->subscripts);
    if (!element) return fail(std::move(element.error()));
    **element = std::move(value);
    return {};
  }
  return write_variable(state, state.program.symbols.intern(binding), std::move(value), scope);
}

}  // namespace

Result<void> write_back_byref_coerced(VmState& state, std::string_view binding, Value value,
                                      std::optional<std::string_view> declared_type) {
  auto coerced = coerce_to_declared_type(state, std::move(value), declared_type);
  if (!coerced) return fail(std::move(coerced.error()));
  return write_back_byref_argument(state, binding, std::move(*coerced));
}

Result<void> write_back_byref_binding(VmState& state, const ByRefBinding& binding, Value value,
                                      BoundaryType declared_type) {
  // A Variant parameter (most are) gives its value back as it is.
  if (declared_type.scalar != ScalarType::None || declared_type.array) {
    auto coerced = coerce_to_boundary_type(std::move(value), declared_type);
    if (!coerced) return fail(std::move(coerced.error()));
    value = std::move(*coerced);
  }
  if (binding.plain != kNoSymbol) return write_variable(state, binding.plain, std::move(value), TargetScope::Live);
  return write_back(state, binding.target, std::move(value), TargetScope::Live);
}

}  // namespace vorpane
