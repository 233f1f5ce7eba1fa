/*
 * Finds, assigns and sets aside the variables of a running program. A variable is generally sought
 * at procedure level first and then at module level, where the running module's entry wins over
 * the one without a module; fields of Me and implicit objects such as Selection have their own
 * places in that order. Values and objects live in separate maps, so one name may be looked for in
 * both. The procedure-level maps are shared by all active calls, so a call sets its own names
 * aside before its parameters are bound and gives them back when it ends, last call first.
 */
#include "vm/engine/variables.h"

#include "types/ascii.h"
#include "types/heap_block.h"
#include "types/vba_array.h"
#include "parser/module.h"
#include "vm/engine/declared_types.h"
#include "vm/engine/module_code.h"
#include "vm/engine/run_memory.h"
#include "vm/engine/vba_messages.h"
#include "parser/object_model_stmt_parser.h"
#include "vm/objects/implicit_objects.h"
#include "vm/objects/object_expr_eval.h"
#include "vm/objects/range_values.h"
#include "vm/procedures/class_instances.h"
#include "vm/procedures/instance_release.h"
#include "vm/procedures/object_types.h"
#include "vm/value_budgets.h"
#include "vm/vm_state.h"

#include <limits>

namespace vorpane {
namespace {

// Gives the key under which `map` really holds the name, or nothing. A true may_hold is only a
// hint, because marks outlive erased entries, so both keys are still checked with contains.
template <class T>
std::optional<ScopedKey> scoped_key_in(const VmState& state, const ScopedMap<T>& map, Symbol name) {
  if (!map.may_hold(name)) return std::nullopt;
  const Symbol module = state.run.vars.current_module;
  if (module != kNoSymbol && map.contains({module, name})) return ScopedKey{module, name};
  if (map.contains({kNoSymbol, name})) return ScopedKey{kNoSymbol, name};
  return std::nullopt;
}

bool holds_array(const Value& v) { return v.is_array() || v.is_vba_array(); }

// The instance that Me stands for in the running class procedure; nothing outside one.
std::optional<uint64_t> top_instance(const VmState& state) {
  if (state.run.me_stack.empty()) return std::nullopt;
  return state.run.me_stack.back();
}

}  // namespace

std::string_view symbol_name(const VmState& state, Symbol name) { return state.program.symbols.name(name); }

// The map of values alone decides the key. The declared type and the record type of a module
// variable are then read under this same key, so that all three belong to one variable.
std::optional<ScopedKey> module_variable_key(const VmState& state, Symbol name) {
  return scoped_key_in(state, state.run.vars.module_values, name);
}

// A module-level object variable that holds Nothing still has its entry here, so it is found like
// any other.
std::optional<ScopedKey> module_object_key(const VmState& state, Symbol name) {
  return scoped_key_in(state, state.run.vars.module_objects, name);
}

namespace {

// Inside a class procedure, an array field of Me: the class's module-level array. `State` is
// VmState or const VmState, and the field as mutable as the state.
template <class State>
auto me_array_field(State& state, Symbol name) -> decltype(&state.run.instances.begin()->second.values.begin()->second) {
  if (state.run.me_stack.empty()) return nullptr;
  auto it = state.run.instances.find(state.run.me_stack.back());
  if (it == state.run.instances.end()) return nullptr;
  auto field = it->second.values.find(name);
  // Only a VBA array counts: a field holding a number or a text gives null here, and
  // assign_variable reaches such a field through assign_instance_field.
  if (field == it->second.values.end() || !field->second.is_vba_array()) return nullptr;
  return &field->second;
}

}  // namespace

// A module-level variable wins over an array field of Me with the same name. The pointer leads
// into the run's own maps, so look the name up again after anything that may add or remove
// variables.
const Value* lookup_module_value(const VmState& state, Symbol name) {
  auto key = module_variable_key(state, name);
  if (key) return state.run.vars.module_values.find(*key);
  return me_array_field(state, name);
}

Value* lookup_module_value_mut(VmState& state, Symbol name) {
  auto key = module_variable_key(state, name);
  if (key) return state.run.vars.module_values.find(*key);
  return me_array_field(state, name);
}

// Searches in the order of scoped_key_in: a constant of the running module hides one of the same
// name that belongs to no module.
const Value* lookup_module_constant(const VmState& state, Symbol name) {
  const auto& constants = state.run.vars.module_constants;
  if (!constants.may_hold(name)) return nullptr;
  const Symbol module = state.run.vars.current_module;
  if (module != kNoSymbol) {
    if (const Value* v = constants.find({module, name})) return v;
  }
  return constants.find({kNoSymbol, name});
}

namespace {

// A constant of the running module or of none.
bool names_module_constant(const VmState& state, Symbol name) {
  const VbaVariables& vars = state.run.vars;
  const auto& constants = vars.module_constants;
  if (!constants.may_hold(name)) return false;
  const Symbol module = vars.current_module;
  // Only yes or no is asked, so the order of the two lookups does not matter here.
  return constants.contains({kNoSymbol, name}) || (module != kNoSymbol && constants.contains({module, name}));
}

}  // namespace

bool names_constant(const VmState& state, Symbol name) {
  const VbaVariables& vars = state.run.vars;
  // The local must be bound as well as declared constant. A local that is no constant does not end
  // the search: a module constant of that name still makes the answer true.
  if (vars.locals.find(name) != nullptr && vars.locals.declared(name).constant) return true;
  return names_module_constant(state, name);
}

// Enum members are kept as module constants under the joined name, so `color` and `red` are looked
// up as `color.red`. The text is used as given, with no change of case.
const Value* lookup_enum_member(const VmState& state, std::string_view enum_name, std::string_view member) {
  std::string qualified;
  qualified.reserve(enum_name.size() + 1 + member.size());
  qualified.append(enum_name).append(1, '.').append(member);
  // The symbol is only searched for, not created: a joined name the program's table does not know
  // cannot be a constant.
  const Symbol name = state.program.symbols.find(qualified);
  return name == kNoSymbol ? nullptr : lookup_module_constant(state, name);
}

// A type declared at procedure level answers even when no object is bound there. The module-level
// type is found only through an entry in module_objects.
const std::string* lookup_object_type(const VmState& state, Symbol name) {
  const VbaVariables& vars = state.run.vars;
  if (auto it = vars.local_object_types.find(name); it != vars.local_object_types.end()) return &it->second;
  auto key = module_object_key(state, name);
  return key ? vars.module_object_types.find(*key) : nullptr;
}

namespace {

// A use of a local or module-level variable declared As New that holds Nothing makes its object
// first, as VBA does; a failure waits in the run's as_new_failure for the statement to report, and
// the variable stays Nothing. Reading a variable is a lookup everywhere; the state read from is
// never a const object.
const ObjectRef* make_variable_on_use(const VmState& state, Symbol name, std::optional<ScopedKey> module_key) {
  const VbaVariables& vars = state.run.vars;
  const std::string* type = nullptr;
  if (!module_key) {
    // Null from this function means that no object can be offered: the variable is not As New, its
    // type is not known, making the object failed, or the variable is gone. Callers then look at
    // the variable itself again.
    if (!vars.local_as_new.contains(name)) return nullptr;
    auto it = vars.local_object_types.find(name);
    type = it == vars.local_object_types.end() ? nullptr : &it->second;
  } else if (vars.module_as_new.contains(*module_key)) {
    type = vars.module_object_types.find(*module_key);
  }
  if (type == nullptr) return nullptr;
  VmState& run_state = const_cast<VmState&>(state);
  // The type name is copied, because making the object can run Class_Initialize, and that code may
  // change the map `type` points into.
  auto made = new_object_of_type(run_state, std::string(*type));
  if (!made) {
    // The first failure is kept: a later one in the same statement does not replace it.
    if (!run_state.run.as_new_failure) run_state.run.as_new_failure = std::move(made.error());
    return nullptr;
  }
  VbaVariables& held = run_state.run.vars;
  // Class_Initialize ran code of its own: the slot is looked for again, and a variable it Set
  // meanwhile keeps what it was given.
  ObjectRef* slot = nullptr;
  if (!module_key) {
    auto it = held.local_objects.find(name);
    slot = it == held.local_objects.end() ? nullptr : &it->second;
  } else {
    slot = held.module_objects.find(*module_key);
  }
  if (slot == nullptr) return nullptr;
  // If Class_Initialize has already Set the variable, the object made here is dropped and the
  // variable's own is returned.
  if (std::holds_alternative<NothingRef>(*slot)) {
    *slot = std::move(*made);
    note_object_store(run_state);
  }
  return slot;
}

}  // namespace

// Looks for the object a name stands for, in this order: local object, object field of Me,
// module-level object, implicit object. Null means the name is bound to no object; a variable
// holding Nothing gives a pointer to a NothingRef, and callers must tell the two apart. The
// pointer leads into a live map, so copy the reference before running code that may change
// variables.
const ObjectRef* find_object_var(const VmState& state, Symbol name) {
  const VbaVariables& vars = state.run.vars;
  // Asked for every name a call or a store meets: most procedures hold no object at all.
  if (auto it = vars.local_objects.empty() ? vars.local_objects.end() : vars.local_objects.find(name);
      it != vars.local_objects.end()) {
    // The As New set is tested for being empty first, so a program without such variables pays no
    // lookup for a Nothing.
    if (std::holds_alternative<NothingRef>(it->second) && !vars.local_as_new.empty()) [[unlikely]] {
      if (const ObjectRef* made = make_variable_on_use(state, name, std::nullopt)) return made;
      // The iterator from before may no longer hold, since an attempt to make the object can run
      // code that changes the map. The fresh lookup usually finds the Nothing that is still there
      // after a failure.
      auto again = vars.local_objects.find(name);
      return again == vars.local_objects.end() ? nullptr : &again->second;
    }
    return &it->second;
  }
  // Inside a class procedure the class's object fields are its module-level variables (a local of
  // that name holds a value instead).
  if (!state.run.me_stack.empty() && vars.locals.find(name) == nullptr) {
    if (const ObjectRef* field = object_field_on_use(state, state.run.me_stack.back(), name)) return field;
  }
  auto key = module_object_key(state, name);
  if (key) {
    if (const ObjectRef* object = vars.module_objects.find(*key)) {
      if (std::holds_alternative<NothingRef>(*object) && !vars.module_as_new.empty()) [[unlikely]] {
        if (const ObjectRef* made = make_variable_on_use(state, name, key)) return made;
        // Looked up anew for the same reason as the local above.
        return vars.module_objects.find(*key);
      }
      return object;
    }
  }
  // Selection, ActiveCell and the sheets' code names, unless a variable of that name holds a value
  // (asked second: most names are no implicit object, and that is the cheaper question).
  if (!may_name_implicit_object(state.run.code_name_filter, name)) return nullptr;
  const ObjectRef* implicit = find_implicit_object(state, name);
  // A value held under the name, at procedure or module level, hides the implicit object, so a
  // variable called Selection behaves as a plain variable.
  if (implicit == nullptr || vars.locals.find(name) != nullptr || lookup_module_value(state, name) != nullptr) {
    return nullptr;
  }
  return implicit;
}

// Gives a copy, which stays usable when the variable is changed or removed afterwards.
std::optional<ObjectRef> lookup_object_var(const VmState& state, Symbol name) {
  const ObjectRef* object = find_object_var(state, name);
  if (object == nullptr) return std::nullopt;
  return *object;
}

// Fails only for a variable that holds Nothing. A name that is bound to no object passes, so
// success does not prove that there is an object.
Result<void> require_object_var(const VmState& state, Symbol name) {
  const ObjectRef* object = find_object_var(state, name);
  if (object != nullptr && std::holds_alternative<NothingRef>(*object)) return fail(kMsgObjectNotSet);
  return {};
}

Result<ObjectRef> lookup_object_var_or_member(const VmState& state, Symbol name) {
  const auto me = top_instance(state);
  // Me is answered before any variable is searched, and only inside a class procedure; elsewhere
  // the name goes through the ordinary lookup.
  if (me && symbol_name(state, name) == "me") return ObjectRef(ClassInstanceRef{*me});
  if (const ObjectRef* object = find_object_var(state, name)) return *object;
  if (me) {
    // Reaches a field that find_object_var passed over because a local of the same name holds a
    // value.
    if (auto field = get_instance_object_field(state, *me, name)) return std::move(*field);
  }
  // A name bound to no object (never Set, or holding a number or text) is used as an object it is not.
  return fail(kMsgObjectRequired);
}

// Tells three failures apart: the name is bound to no object, the variable holds Nothing, or it
// holds an object of another kind. Only the last message names the variable.
Result<uint64_t> resolve_collection_var(const VmState& state, Symbol name) {
  const ObjectRef* object = find_object_var(state, name);
  if (object == nullptr) return fail(kMsgObjectRequired);
  if (std::holds_alternative<NothingRef>(*object)) return fail(kMsgObjectNotSet);
  if (const auto* c = std::get_if<CollectionRef>(object)) return c->id;
  return fail(msg_not_a_collection_var(symbol_name(state, name)));
}

Result<uint64_t> resolve_dictionary_var(const VmState& state, Symbol name) {
  const ObjectRef* object = find_object_var(state, name);
  if (object == nullptr) return fail(kMsgObjectRequired);
  if (std::holds_alternative<NothingRef>(*object)) return fail(kMsgObjectNotSet);
  if (const auto* d = std::get_if<DictionaryRef>(object)) return d->id;
  return fail(msg_not_a_dictionary_var(symbol_name(state, name)));
}

// A local that holds no array does not end the search, so a module-level array or an array field
// of Me under the same name still gives true.
bool name_is_array(const VmState& state, Symbol name) {
  if (const Value* local = state.run.vars.locals.find(name); local != nullptr && holds_array(*local)) return true;
  const Value* module_value = lookup_module_value(state, name);
  return module_value != nullptr && holds_array(*module_value);
}

// Returns the value unchanged when it already has the type. The budget is checked only when the
// conversion turned something else into a text, as when a number is stored in a String; a value
// that came in as text is the caller's to check, as assign_variable does.
Result<Value> convert_to_declared(VmState& state, Value value, ScalarType type) {
  if (holds_scalar_type(value, type)) return value;
  const bool was_text = value.is_str();
  auto converted = coerce_to_scalar_type(std::move(value), type);
  if (!converted) return converted;
  if (converted->is_str() && !was_text) {
    if (auto budget = check_value_budgets(state, *converted); !budget) return fail(std::move(budget.error()));
  }
  return converted;
}

// Looks at module level only; a local of the same name is not considered. An undeclared or absent
// variable gives an empty DeclaredType.
DeclaredType module_declared_type(const VmState& state, Symbol name) {
  auto key = module_variable_key(state, name);
  if (!key) return {};
  const DeclaredType* declared = state.run.vars.module_declared_types.find(*key);
  return declared != nullptr ? *declared : DeclaredType{};
}

const std::string* lookup_record_type(const VmState& state, Symbol name) {
  const VbaVariables& vars = state.run.vars;
  // A bound local hides the module variable completely: without a record type of its own the
  // answer is null, and the module's type is not used instead.
  if (vars.locals.find(name) != nullptr) {
    auto it = vars.local_record_types.find(name);
    return it == vars.local_record_types.end() ? nullptr : &it->second;
  }
  auto key = module_variable_key(state, name);
  return key ? vars.module_record_types.find(*key) : nullptr;
}

// Clears scalar and record types at both levels. Values, object types and As New marks stay.
void forget_variable_declarations(VmState& state) {
  VbaVariables& vars = state.run.vars;
  vars.locals.forget_declarations();
  vars.local_record_types.clear();
  vars.module_declared_types.clear();
  vars.module_record_types.clear();
}

// Empties the procedure level for the whole run, not for one call, since all active calls share
// these maps. Module-level variables, constants and saved Static values are left alone.
void clear_procedure_variables(VmState& state) {
  VbaVariables& vars = state.run.vars;
  vars.locals.clear();
  vars.local_objects.clear();
  vars.local_object_types.clear();
  vars.local_as_new.clear();
  vars.object_arrays.clear();
  vars.local_record_types.clear();
}

// Takes the declaration out and leaves the name undeclared, while its value stays bound. The
// result must go to restore_declaration, because the record type has been moved into it.
HiddenDeclaration hide_declaration(VbaVariables& vars, Symbol name) {
  HiddenDeclaration hidden{name, vars.locals.declared(name), std::nullopt};
  vars.locals.declare(name, DeclaredType{});
  if (auto it = vars.local_record_types.find(name); it != vars.local_record_types.end()) {
    hidden.record_type = std::move(it->second);
    vars.local_record_types.erase(it);
  }
  return hidden;
}

void restore_declaration(VbaVariables& vars, HiddenDeclaration hidden) {
  vars.locals.declare(hidden.name, hidden.declared);
  if (hidden.record_type) {
    vars.local_record_types.insert_or_assign(hidden.name, std::move(*hidden.record_type));
  } else {
    // The name had no record type when it was hidden, so one given to it since must go.
    vars.local_record_types.erase(hidden.name);
  }
}

// Stores a plain (Let) assignment at the first place that has the name: local, module variable,
// field of Me, then the default member of an object. A name found nowhere becomes a new local. The
// budget and the constants are checked before anything is changed.
Result<void> assign_variable(VmState& state, Symbol name, Value value) {
  // Only texts and containers can break a value budget.
  const bool sized = value.is_str() || value.is_array() || value.is_vba_array() || value.is_record();
  if (sized) {
    if (auto budget = check_value_budgets(state, value); !budget) return budget;
  }
  VbaVariables& vars = state.run.vars;
  DeclaredType declared;
  Value* local = vars.locals.find(name, declared);
  // A Const of the procedure, or of the running module or none, is read-only.
  // The module's constants come first: a value left under the name by an earlier run does not
  // make it writable.
  if ((local != nullptr && declared.constant) || names_module_constant(state, name)) {
    return fail(msg_constant_read_only(symbol_name(state, name)));
  }
  if (local != nullptr) {
    if (declared.of_variable()) {
      // The old value is replaced only after the conversion succeeds, so a failed assignment
      // leaves the variable as it was.
      auto converted = convert_to_declared(state, std::move(value), declared.scalar);
      if (!converted) return fail(std::move(converted.error()));
      // The conversion runs no code, so the slot is still where it was.
      *local = std::move(*converted);
      return {};
    }
    *local = std::move(value);
    return {};
  }
  if (auto key = module_variable_key(state, name)) {
    Value* module_value = vars.module_values.find(*key);
    const DeclaredType* module_declared = vars.module_declared_types.find(*key);
    if (module_declared != nullptr && module_declared->of_variable()) {
      // As for a local, a failed conversion returns before the stored value is touched.
      auto converted = convert_to_declared(state, std::move(value), module_declared->scalar);
      if (!converted) return fail(std::move(converted.error()));
      value = std::move(*converted);
    }
    *module_value = std::move(value);
    return {};
  }
  if (auto me = top_instance(state); me && instance_class_has_field(state, *me, name)) {
    return assign_instance_field(state, *me, name, std::move(value));
  }
  // A Let (no Set) of a variable that holds an object, or of Selection, ActiveCell or a code name,
  // goes to the object's default member, as `r = 5` and `c = c * 2` in a For Each over cells write
  // the cells. A Variant holding Nothing takes the value instead.
  if (const ObjectRef* object = find_object_var(state, name)) {
    // Nothing in a variable with a declared object type also goes this way and fails there as an
    // object that is not set. Only Nothing without a declared type falls through to become a
    // value.
    if (!std::holds_alternative<NothingRef>(*object) || lookup_object_type(state, name) != nullptr) {
      return let_object_default_member(state, *object, std::move(value));
    }
    // The object binding is removed first, because find_object_var asks local_objects before
    // anything else and would go on finding Nothing instead of the new value.
    vars.local_objects.erase(name);
  }
  vars.locals.set(name, std::move(value));
  return {};
}

Result<void> let_object_default_member(VmState& state, const ObjectRef& object, Value value) {
  if (std::holds_alternative<NothingRef>(object)) return fail(kMsgObjectNotSet);
  if (const auto* range = std::get_if<RangeRef>(&object)) {
    // The reference is copied so that the write does not depend on the variable slot `object` may
    // point into.
    const RangeRef target = *range;
    return range_value_write(state, target, false, std::move(value));
  }
  return fail(member_not_supported_message(object_type_name(state, object), "value"));
}

// Runs a Set. The type check comes first, so an object of the wrong type leaves the variable as it
// was.
Result<void> set_object_variable(VmState& state, Symbol name, ObjectRef object) {
  if (const std::string* type = lookup_object_type(state, name)) {
    if (!object_matches_type(state, object, *type)) return fail(msg_object_requires_type(symbol_name(state, name), *type));
  }
  VbaVariables& vars = state.run.vars;
  auto module_key = module_object_key(state, name);
  // The module-level variable is written only when no local object has the name. A name known at
  // neither level becomes a local object.
  if (module_key && !vars.local_objects.contains(name)) {
    vars.module_objects.set(*module_key, std::move(object));
  } else {
    vars.local_objects.insert_or_assign(name, std::move(object));
  }
  note_object_store(state);
  note_dropped_reference(state);  // what the variable held may have gone with it
  return {};
}

// Builds the array with each element holding Nothing. Both the element limit and the memory bound
// are checked before the elements are allocated, so a refused array costs nothing.
Result<ObjectArray> new_object_array(std::optional<uint64_t> max_array_elements, std::vector<ArrayBound> bounds,
                                     std::string element_type, uint64_t replaced) {
  ObjectArray array;
  array.element_type = std::move(element_type);
  // An array without bounds has no elements and no charge.
  if (bounds.empty()) return array;
  const uint64_t limit = max_array_elements.value_or(static_cast<uint64_t>(kMaxArrayElements));
  uint64_t count = 1;
  for (const ArrayBound& b : bounds) {
    const uint64_t len = array_bound_len(b);
    // Dividing first finds an overflow before the multiplication can wrap. Dimensions of 4 and 5
    // elements give a count of 4, then 20; a dimension of length 0 skips the division and makes
    // the count 0.
    if (len != 0 && count > std::numeric_limits<uint64_t>::max() / len) return fail(kMsgOutOfMemory);
    count *= len;
    if (count > limit) return fail(kMsgOutOfMemory);
  }
  // An object reference is four values wide: charged as one, ten million of them held 640 MB
  // against a quarter of that.
  const uint64_t charge = (heap_block_bytes(count * sizeof(ObjectRef)) + sizeof(Value) - 1) / sizeof(Value);
  // The charge counts whole Values, rounded up: with a 16-byte Value, a block of 1000 bytes is
  // charged (1000 + 15) / 16 = 63.
  if (auto room = check_installed_array_room(charge, replaced); !room) return fail(std::move(room.error()));
  array.bounds = std::move(bounds);
  array.elements.assign(count, ObjectRef(NothingRef{}));
  array.charge = ArrayCharge(charge);
  return array;
}

// Moves the arguments into the procedure-level maps, objects and values each into their own. The
// names must have been set aside before, or the caller's variables of the same names are
// overwritten. Parameters beyond the last argument stay unbound.
void bind_parameters(VmState& state, std::span<const Symbol> params, std::span<BoundArgument> args,
                     std::span<const std::optional<std::string>> param_types,
                     std::span<const DeclaredType> param_declarations) {
  VbaVariables& vars = state.run.vars;
  const size_t n = std::min(params.size(), args.size());
  for (size_t i = 0; i < n; ++i) {
    const Symbol name = params[i];
    if (auto* object = std::get_if<ObjectRef>(&args[i])) {
      vars.local_objects.insert_or_assign(name, std::move(*object));
      // Types and declarations may be shorter lists than the parameters, so each index is checked
      // before it is used.
      if (i < param_types.size() && param_types[i]) vars.local_object_types.insert_or_assign(name, *param_types[i]);
    } else {
      vars.locals.set(name, std::move(std::get<Value>(args[i])));
      if (i < param_declarations.size() && param_declarations[i].scalar != ScalarType::None) {
        vars.locals.declare(name, param_declarations[i]);
      }
    }
  }
}

// Works out the scalar declaration from the type text: the array suffix is cut off and remembered
// as a flag, and the rest is lower-cased for the lookup. A missing type, or one that is no
// built-in scalar, gives an undeclared parameter.
DeclaredType parameter_declaration(const std::optional<std::string>& type) {
  if (!type) return {};
  const bool array = type->ends_with(kArrayParameterSuffix);
  const std::string_view element =
      array ? std::string_view(*type).substr(0, type->size() - kArrayParameterSuffix.size()) : std::string_view(*type);
  const ScalarType scalar = scalar_type_of(ascii_lower(element));
  return scalar == ScalarType::None ? DeclaredType{} : DeclaredType{scalar, array};
}

// Moves what the caller holds under `names` onto the run's two stacks. The new call's frame must
// already be on call_stack, because the group is recorded there. A name must not occur twice: its
// second record would be empty, and the restore, going forward, would put that over the caller's
// value.
void shadow_local_names(VmState& state, std::span<const Symbol> names) {
  RunState& run = state.run;
  VbaVariables& vars = run.vars;
  // The sizes before anything is pushed mark where the group starts. With 5 and 1 records present,
  // a call with three names gets the group {5, 1} and uses locals 5 to 7.
  run.call_stack.back().set_aside = SetAsideGroup{run.shadowed_locals.size(), run.shadowed_extras.size()};
  // Objects, object arrays and record types are rare beside plain values: a caller without any
  // has nothing else to set aside.
  const bool rare = !vars.local_objects.empty() || !vars.local_object_types.empty() || !vars.local_as_new.empty() ||
                    !vars.object_arrays.empty() || !vars.local_record_types.empty();
  for (const Symbol name : names) {
    SetAsideLocal& b = run.shadowed_locals.emplace_back();
    b.name = name;
    vars.locals.set_aside(name, b);
    if (!rare) continue;
    ShadowedBinding extras;
    bool any = false;
    if (auto it = vars.local_record_types.find(name); it != vars.local_record_types.end()) {
      // The scalar declaration is left empty here because set_aside has already put it into the
      // inline record.
      extras.declaration = HiddenDeclaration{name, DeclaredType{}, std::move(it->second)};
      vars.local_record_types.erase(it);
      any = true;
    }
    if (auto it = vars.local_objects.find(name); it != vars.local_objects.end()) {
      extras.object = std::move(it->second);
      vars.local_objects.erase(it);
      any = true;
    }
    if (auto it = vars.local_object_types.find(name); it != vars.local_object_types.end()) {
      extras.type = std::move(it->second);
      vars.local_object_types.erase(it);
      any = true;
    }
    if (!vars.local_as_new.empty() && vars.local_as_new.erase(name) != 0) {
      extras.as_new = true;
      any = true;
    }
    if (auto it = vars.object_arrays.find(name); it != vars.object_arrays.end()) {
      extras.object_array = std::move(it->second);
      vars.object_arrays.erase(it);
      any = true;
    }
    if (!any) continue;
    extras.name = name;
    // The index is taken before the push, so it is the place the record is about to get.
    b.extras = static_cast<uint32_t>(run.shadowed_extras.size());
    run.shadowed_extras.push_back(std::move(extras));
  }
}

// Undoes shadow_local_names. It handles the records from the group's start to the end of the
// stack, so the groups of calls made later must already be gone.
void restore_local_names(VmState& state, SetAsideGroup group) {
  RunState& run = state.run;
  note_dropped_reference(state);  // the call's own objects go with its locals
  VbaVariables& vars = run.vars;
  // What the callee left under its names goes, whether or not the caller had anything there.
  const bool rare = run.shadowed_extras.size() > group.extras || !vars.local_objects.empty() ||
                    !vars.local_object_types.empty() || !vars.local_as_new.empty() || !vars.object_arrays.empty() ||
                    !vars.local_record_types.empty();
  std::vector<SetAsideLocal>& set_aside = run.shadowed_locals;
  if (!rare) {
    // The everyday call: each name gets its value and declaration back, and the group goes.
    for (size_t i = group.locals; i < set_aside.size(); ++i) vars.locals.put_back_slot(set_aside[i]);
    while (set_aside.size() > group.locals) set_aside.pop_back();
    return;
  }
  for (size_t i = group.locals; i < run.shadowed_locals.size(); ++i) {
    SetAsideLocal& b = run.shadowed_locals[i];
    vars.locals.put_back_slot(b);
    // An entry missing from the extras means the caller had nothing of that sort, so the branches
    // below erase whatever the callee left under the name.
    ShadowedBinding* extras = b.extras == SetAsideLocal::kNoExtras ? nullptr : &run.shadowed_extras[b.extras];
    if (extras != nullptr && extras->declaration && extras->declaration->record_type) {
      vars.local_record_types.insert_or_assign(b.name, std::move(*extras->declaration->record_type));
    } else if (!vars.local_record_types.empty()) {
      vars.local_record_types.erase(b.name);
    }
    if (extras != nullptr && extras->object) {
      vars.local_objects.insert_or_assign(b.name, std::move(*extras->object));
    } else if (!vars.local_objects.empty()) {
      vars.local_objects.erase(b.name);
    }
    if (extras != nullptr && extras->type) {
      vars.local_object_types.insert_or_assign(b.name, std::move(*extras->type));
    } else if (!vars.local_object_types.empty()) {
      vars.local_object_types.erase(b.name);
    }
    if (extras != nullptr && extras->as_new) {
      vars.local_as_new.insert(b.name);
    } else if (!vars.local_as_new.empty()) {
      vars.local_as_new.erase(b.name);
    }
    if (extras != nullptr && extras->object_array) {
      vars.object_arrays.insert_or_assign(b.name, std::move(*extras->object_array));
    } else if (!vars.object_arrays.empty()) {
      vars.object_arrays.erase(b.name);
    }
  }
  while (set_aside.size() > group.locals) set_aside.pop_back();
  // The extras go only after the loop, since the records refer to them by index.
  run.shadowed_extras.erase(run.shadowed_extras.begin() + static_cast<std::ptrdiff_t>(group.extras),
                            run.shadowed_extras.end());
}

// Finds what the running call set aside under `name`, by walking the top frame's records. Null
// means the call did not take that name over; a record with `bound` false means it did, but the
// caller had no value there. The pointer leads into a vector, so it must not be kept across
// another call, which may make that vector grow.
SetAsideLocal* caller_binding(VmState& state, Symbol name) {
  RunState& run = state.run;
  if (run.call_stack.empty()) return nullptr;
  for (size_t i = run.call_stack.back().set_aside.locals; i < run.shadowed_locals.size(); ++i) {
    if (run.shadowed_locals[i].name == name) return &run.shadowed_locals[i];
  }
  return nullptr;
}

// Null when the caller had only a value and a declaration. The pointer is as short-lived as the
// one from caller_binding.
ShadowedBinding* caller_binding_extras(VmState& state, const SetAsideLocal& binding) {
  return binding.extras == SetAsideLocal::kNoExtras ? nullptr : &state.run.shadowed_extras[binding.extras];
}

// Turns a name as a statement's code refers to it into the program-wide symbol that the variable
// maps are keyed by.
Symbol stmt_symbol(VmState& state, const ModuleCode& code, TextRef name) {
  return resolve_symbol(state.program.symbols, code, name);
}

}  // namespace vorpane
