/*
 * Keeps the classes of the program and the instances of the run: it builds classes from parsed
 * modules, creates instances, finds their members and reads and writes their fields. A class must
 * be registered before an instance can be made; the instance then refers to it by name and is
 * itself known by a number, so most operations look up both and must cope with either being gone.
 * Each instance has one table for values and one for objects, and the declaration decides at
 * creation where a field goes. Running a member pushes its instance on the Me stack, which the
 * Private rule reads. Creating an instance, or first using an As New field, can run VBA code, so
 * pointers obtained earlier may no longer hold afterwards.
 */
#include "vm/procedures/class_instances.h"

#include "types/flat_map.h"
#include "types/heap_block.h"
#include "types/unicode_case.h"
#include "vm/engine/declared_types.h"
#include "vm/engine/module_init.h"
#include "vm/engine/run_memory.h"
#include "vm/engine/variables.h"
#include "vm/engine/vba_messages.h"
#include "vm/procedures/argument_binding.h"
#include "vm/procedures/call_protocol.h"
#include "vm/procedures/class_messages.h"
#include "vm/procedures/instance_release.h"
#include "vm/objects/object_expr_eval.h"
#include "vm/procedures/object_types.h"
#include "vm/value_budgets.h"
#include "vm/vm_state.h"

#include <fmt/format.h>

#include <functional>
#include <limits>
#include <utility>

namespace vorpane {
namespace {

// The pointer is good only while the instance stays in the table, so callers fetch it after the
// last step that can fail or run code, just before they store.
ClassInstance* find_instance_mut(VmState& state, uint64_t instance) {
  auto it = state.run.instances.find(instance);
  return it == state.run.instances.end() ? nullptr : &it->second;
}

// The three resolvers differ only in the map searched and the words of their messages.
struct MemberWords {
  // A std::function, unlike its two neighbours, because the property resolver's message has to
  // capture the property kind.
  std::function<std::string(std::string_view name)> direct_miss;
  std::string (*interface_lacks)(std::string_view interface_name, std::string_view name);
  std::string (*implementation_miss)(std::string_view interface_name, std::string_view name);
};

// The result points into the map and ends with any change to it; code that goes on to run a member
// copies the handle first.
const ProcHandle* find_in(const FlatMap<Symbol, ProcHandle>& map, Symbol name) {
  auto it = map.find(name);
  return it == map.end() ? nullptr : &it->second;
}

// Name and kind together form the key, so Property Get and Property Let of one name are separate
// entries, and finding one says nothing of the other.
const ProcHandle* find_property(const ClassModule& cls, Symbol name, PropertyKind kind) {
  auto it = cls.properties.find(PropertyKey{name, kind});
  return it == cls.properties.end() ? nullptr : &it->second;
}

// The instance, its class, the interface of the call, then the member: in the class itself for a
// direct call; through an interface, the interface must declare it and the class implement it
// under "interface_member" or its plain name. `find` looks a member up in one class by name.
template <class Find>
Result<ResolvedMember> resolve_member(const VmState& state, uint64_t instance, Symbol name,
                                      std::optional<std::string_view> declared_type, const MemberWords& words,
                                      Find find) {
  const ClassInstance* object = find_instance(state, instance);
  if (object == nullptr) return fail(kMsgObjectNotSet);
  const ClassModule* cls = find_class(state, object->class_name);
  if (cls == nullptr) return fail(msg_class_not_registered(object->class_name));
  const std::string_view member = symbol_name(state, name);
  // An empty result means a direct call, which covers late-bound calls and a declared type equal
  // to the class itself.
  const auto via = interface_for_call(state, instance, declared_type);
  if (!via) {
    const ProcHandle* found = find(*cls, name);
    if (found == nullptr) return fail(words.direct_miss(member));
    return ResolvedMember{*found, false};
  }
  const ClassModule* interface_class = find_class(state, *via);
  if (interface_class == nullptr) return fail(msg_interface_not_registered(*via));
  // The interface is asked first, so a member the class has but the interface lacks cannot be
  // reached through a variable of the interface type.
  if (find(*interface_class, name) == nullptr) return fail(words.interface_lacks(*via, member));
  // For interface ishape and member area this looks for ishape_area. It uses find and not intern:
  // building a class interns its member names, so a name without a symbol belongs to no class, and
  // the state can stay const.
  const Symbol implementing = state.program.symbols.find(fmt::format("{}_{}", *via, member));
  if (implementing != kNoSymbol) {
    // The flag records that the call came through the interface, which lets the callers skip the
    // Private rule.
    if (const ProcHandle* found = find(*cls, implementing)) return ResolvedMember{*found, true};
  }
  // The plain name is the second choice: a class having both ishape_area and area answers an
  // interface call with the first.
  if (const ProcHandle* found = find(*cls, name)) return ResolvedMember{*found, true};
  return fail(words.implementation_miss(*via, member));
}

}  // namespace

// Only builds the class; nothing can find it until register_class_module stores it. The program's
// symbol table does change, as member names are interned on the way.
std::shared_ptr<const ClassModule> build_class_module(VmState& state, const std::shared_ptr<const ModuleCode>& code) {
  SymbolTable& symbols = state.program.symbols;
  const ParsedModule& m = code->module();
  auto cls = std::make_shared<ClassModule>();
  // The lower-case name becomes the key in the class table and is copied into every instance, so
  // names compared with it must be lower case too.
  cls->name = unicode_to_lower(m.module_name ? *m.module_name : std::string(kDefaultClassName));
  // The fields below are raw pointers into the parsed module, and this shared handle is what keeps
  // them valid for as long as the class lives.
  cls->code = code;
  cls->interfaces = m.implements;
  for (const ModuleVariable& v : m.class_variables) cls->fields.insert_or_assign(symbols.intern(v.name), &v);
  // A name declared twice: the later declaration wins.
  for (const Procedure& s : m.subs) {
    ProcHandle entry = make_proc_entry(code, s, nullptr, symbols);
    cls->subs.insert_or_assign(entry->name, std::move(entry));
  }
  for (const FunctionProcedure& f : m.functions) {
    ProcHandle entry = make_proc_entry(code, f, &f, symbols);
    cls->functions.insert_or_assign(entry->name, std::move(entry));
  }
  for (const PropertyProcedure& p : m.properties) {
    ProcHandle entry = make_proc_entry(code, p, &p, symbols);
    const Symbol name = entry->name;
    // The kind is part of the key, so a later Get replaces an earlier Get of the same name but
    // leaves its Let and Set alone.
    cls->properties.insert_or_assign(PropertyKey{name, p.kind}, std::move(entry));
  }
  return cls;
}

// A class of the same name is replaced. Existing instances find their class by name and so see the
// new one from then on, while code still holding the old shared pointer can finish with it.
void register_class_module(VmState& state, const std::shared_ptr<const ModuleCode>& code) {
  auto cls = build_class_module(state, code);
  std::string key = cls->name;
  state.program.classes.insert_or_assign(std::move(key), std::move(cls));
}

// Returns a plain pointer that is good only while this class stays registered; a caller that runs
// code in between must hold the shared pointer or a procedure handle instead.
const ClassModule* find_class(const VmState& state, std::string_view class_name) {
  auto it = state.program.classes.find(class_name);
  return it == state.program.classes.end() ? nullptr : it->second.get();
}

const ClassInstance* find_instance(const VmState& state, uint64_t instance) {
  auto it = state.run.instances.find(instance);
  return it == state.run.instances.end() ? nullptr : &it->second;
}

// Null means either that the instance is gone or that its class is not registered; callers needing
// separate messages make the two lookups themselves.
const ClassModule* instance_class(const VmState& state, uint64_t instance) {
  const ClassInstance* object = find_instance(state, instance);
  return object == nullptr ? nullptr : find_class(state, object->class_name);
}

namespace {

// What an instance takes, in the run memory bound's values of 16 bytes: its node in the run's
// table, its name, and its two tables of fields as they lie on the heap (a table of two fields
// takes its control bytes and its spare slots besides them).
uint64_t instance_charge_values(const ClassInstance& instance) {
  // Four pointers, which is 32 bytes where a pointer takes 8.
  constexpr uint64_t kNodeLinks = 4 * sizeof(void*);  // a tree node's colour and three links
  const uint64_t bytes = heap_block_bytes(kNodeLinks + sizeof(std::pair<const uint64_t, ClassInstance>)) +
                         (instance.class_name.capacity() > 15 ? heap_block_bytes(instance.class_name.capacity() + 1) : 0) +
                         flat_table_bytes<decltype(instance.values)>(instance.values.capacity()) +
                         flat_table_bytes<decltype(instance.objects)>(instance.objects.capacity());
  // Rounds up to whole values: 100 bytes give 115 / 16 = 7 values, where plain division would
  // charge only 6.
  return (bytes + 15) / 16;
}

}  // namespace

// Works in a fixed order: take an id, fill the fields, charge the memory, join the run, then call
// Class_Initialize. A failure before the instance joins leaves nothing in the table, and a failure
// in the handler takes it out again.
Result<uint64_t> create_class_instance(VmState& state, std::string_view class_name) {
  auto it = state.program.classes.find(class_name);
  if (it == state.program.classes.end()) return fail(msg_class_not_registered(class_name));
  const std::shared_ptr<const ClassModule> cls = it->second;  // held: Class_Initialize may replace it
  uint64_t& counter = state.run.next_instance_id;
  // The highest number is refused so that the counter cannot wrap round and hand out the id of an
  // older instance.
  if (counter == std::numeric_limits<uint64_t>::max()) return fail(kMsgClassIdentityExhausted);
  // The counter moves before anything can fail, so a failed creation leaves a gap and its number
  // is not used again.
  const uint64_t id = counter++;
  ClassInstance instance;
  instance.class_name = cls->name;
  for (const auto& [name, decl] : cls->fields) {
    // Arrays are tested first, so an array field goes into the value table even when its elements
    // are of an object type.
    if (decl->is_array) {
      // Private a(1 To 5) As String: the array of its bounds, made in the class's own module.
      auto array = declared_array_value(state, *cls->code, *decl);
      if (!array) return fail(std::move(array.error()));
      instance.values.emplace(name, std::move(*array));
    } else if (decl->new_source != kNoObject || (decl->declared_type && is_object_type_name(state, *decl->declared_type))) {
      // The entry is made even though it holds Nothing: its presence in this table is how later
      // reads recognise an object field.
      instance.objects.emplace(name, NothingRef{});
    } else if (decl->declared_type && !decl->is_array) {
      // A field of a built-in type starts with the type's default; any other field Empty.
      instance.values.emplace(name, scalar_type_default(scalar_type_of(*decl->declared_type)));
    } else {
      instance.values.emplace(name, Value::empty());
    }
  }
  // Charged before it joins the run: a run making instances without end stops at the bound, not
  // when the machine's memory runs out.
  const uint64_t charge = instance_charge_values(instance);
  // The charge was measured after the tables were filled, because it depends on their capacities.
  // The test comes before the charge is attached, so a refused instance takes no share of the
  // budget.
  if (auto room = check_installed_array_room(charge); !room) return fail(std::move(room.error()));
  instance.charge = ArrayCharge(charge);
  // Fields declared As New hold Nothing until their first use (object_field_on_use).
  state.run.instances.emplace(id, std::move(instance));
  // Its handler runs when the last reference goes, which the sweep must then look for at once.
  if (const Symbol terminate = state.program.symbols.find("class_terminate");
      terminate != kNoSymbol && cls->subs.contains(terminate)) {
    // Only ever switched on here, and before Class_Initialize runs, so that references dropped
    // inside that handler are already covered.
    state.run.terminate_handlers_live = true;
  }
  const Symbol initialize = state.program.symbols.find("class_initialize");
  if (initialize != kNoSymbol && cls->subs.contains(initialize)) {
    // The instance must already be in the table, because this call finds it by its id.
    if (auto ran = call_class_sub_by_name(state, id, "class_initialize", {}); !ran) {
      // The id is removed from both tables, so the caller gets only the error and no
      // half-initialised instance remains.
      state.run.instances.erase(id);
      state.run.terminated_instances.erase(id);
      return fail(std::move(ran.error()));
    }
  }
  return id;
}

std::optional<std::string> interface_for_call(const VmState& state, uint64_t instance,
                                              std::optional<std::string_view> declared_type) {
  // Examples: a Circle held in a variable As IShape gives "ishape" if the class lists it, while As
  // Circle, As Object or no declared type give nullopt. The comparisons are exact, so the declared
  // type must arrive in lower case.
  if (!declared_type || *declared_type == "object") return std::nullopt;
  const ClassInstance* object = find_instance(state, instance);
  if (object == nullptr) return std::nullopt;
  if (*declared_type == object->class_name) return std::nullopt;
  const ClassModule* cls = find_class(state, object->class_name);
  if (cls == nullptr) return std::nullopt;
  for (const std::string& i : cls->interfaces) {
    if (i == *declared_type) return std::string(*declared_type);
  }
  // A type the class does not list is no error here; the call is simply treated as direct.
  return std::nullopt;
}

Result<ResolvedMember> resolve_class_sub(const VmState& state, uint64_t instance, Symbol name,
                                         std::optional<std::string_view> declared_type) {
  // Only the Sub table is searched, so a Function of the same name counts as not found.
  const MemberWords words{msg_class_method_not_found, msg_interface_has_no_sub, msg_class_method_impl_not_found};
  return resolve_member(state, instance, name, declared_type, words,
                        [](const ClassModule& c, Symbol n) { return find_in(c.subs, n); });
}

Result<ResolvedMember> resolve_class_function(const VmState& state, uint64_t instance, Symbol name,
                                              std::optional<std::string_view> declared_type) {
  const MemberWords words{msg_class_function_not_found, msg_interface_has_no_function,
                          msg_class_function_impl_not_found};
  return resolve_member(state, instance, name, declared_type, words,
                        [](const ClassModule& c, Symbol n) { return find_in(c.functions, n); });
}

Result<ResolvedMember> resolve_class_property(const VmState& state, uint64_t instance, Symbol name, PropertyKind kind,
                                              std::optional<std::string_view> declared_type) {
  // The same kind goes into the message and into the lookup, so assigning to a property that has
  // only a Get fails as a missing Let. Through an interface, the interface too must declare that
  // very kind.
  const MemberWords words{[kind](std::string_view n) { return msg_property_not_found(kind, n); },
                          msg_interface_has_no_property, msg_class_property_impl_not_found};
  return resolve_member(state, instance, name, declared_type, words,
                        [kind](const ClassModule& c, Symbol n) { return find_property(c, n, kind); });
}

bool is_private_procedure(const ProcEntry& proc) { return proc.proc->visibility == Visibility::Private; }

// Private is a matter of the class, not of the single instance: code running in one Circle may use
// the Private members of another Circle. The running instance is the top of the Me stack; with an
// empty stack, or when either instance is gone, access is refused.
Result<void> check_private_member_access(const VmState& state, uint64_t instance, std::string_view member,
                                         bool is_private) {
  if (!is_private) return {};
  if (!state.run.me_stack.empty()) {
    const ClassInstance* me = find_instance(state, state.run.me_stack.back());
    const ClassInstance* target = find_instance(state, instance);
    if (me != nullptr && target != nullptr && me->class_name == target->class_name) return {};
  }
  return fail(msg_member_private(member));
}

// Tells only whether the member exists. A Private Sub also gives true, so a caller still needs the
// access check before running it.
bool class_has_sub(const VmState& state, uint64_t instance, Symbol name) {
  const ClassModule* cls = instance_class(state, instance);
  return cls != nullptr && cls->subs.contains(name);
}

bool class_has_function(const VmState& state, uint64_t instance, Symbol name) {
  const ClassModule* cls = instance_class(state, instance);
  return cls != nullptr && cls->functions.contains(name);
}

// One kind is enough: a property with only a Let is reported as present, though reading it would
// still fail to resolve.
bool class_has_property(const VmState& state, uint64_t instance, Symbol name) {
  const ClassModule* cls = instance_class(state, instance);
  if (cls == nullptr) return false;
  for (PropertyKind kind : {PropertyKind::Get, PropertyKind::Let, PropertyKind::Set}) {
    if (cls->properties.contains(PropertyKey{name, kind})) return true;
  }
  return false;
}

// The declaration lies in the parsed module that the class keeps alive, so the pointer must not be
// used after code that could replace the class.
const ModuleVariable* find_instance_field_decl(const VmState& state, uint64_t instance, Symbol name) {
  const ClassModule* cls = instance_class(state, instance);
  if (cls == nullptr) return nullptr;
  auto it = cls->fields.find(name);
  return it == cls->fields.end() ? nullptr : it->second;
}

bool instance_class_has_field(const VmState& state, uint64_t instance, Symbol name) {
  return find_instance_field_decl(state, instance, name) != nullptr;
}

// Runs a Sub with values already worked out, so there are no argument expressions and nothing is
// written back to a caller. It looks in the instance's own class only, without regard to
// interfaces.
Result<void> call_class_sub_by_name(VmState& state, uint64_t instance, std::string_view name, std::vector<Value> args) {
  const ClassInstance* object = find_instance(state, instance);
  if (object == nullptr) return fail(kMsgObjectNotSet);
  const ClassModule* cls = find_class(state, object->class_name);
  if (cls == nullptr) return fail(msg_class_not_registered(object->class_name));
  const Symbol symbol = state.program.symbols.find(name);
  const ProcHandle* found = symbol == kNoSymbol ? nullptr : find_in(cls->subs, symbol);
  if (found == nullptr) return fail(msg_class_method_not_found(name));
  const ProcHandle sub = *found;  // held for the call
  // The two handlers are exempt because they are normally Private and are called from outside the
  // class, when no instance of it need be on the Me stack.
  if (name != "class_initialize" && name != "class_terminate") {
    if (auto access = check_private_member_access(state, instance, name, is_private_procedure(*sub)); !access) {
      return access;
    }
  }
  if (sub->params.size() != args.size()) return fail(msg_arity(name, sub->params.size(), args.size()));
  // Me has to be in place before the body starts, and the pop must follow on every path; a failing
  // body comes back as a result, so no return may be put between the two.
  state.run.me_stack.push_back(instance);
  Result<void> outcome = invoke_sub(state, *sub, std::move(args));
  state.run.me_stack.pop_back();
  return outcome;
}

bool class_instance_matches_type(const VmState& state, uint64_t instance, std::string_view type_name) {
  const ClassInstance* object = find_instance(state, instance);
  if (object == nullptr) return false;
  // The instance's own name is compared before the class lookup, so this match holds even if the
  // class is no longer registered.
  if (object->class_name == type_name) return true;
  const ClassModule* cls = find_class(state, object->class_name);
  if (cls == nullptr) return false;
  for (const std::string& i : cls->interfaces) {
    if (i == type_name) return true;
  }
  return false;
}

// Returns a copy, so changing it leaves the field as it was. Object fields give nullopt because
// they lie in the other table, and the Private rule is left to the caller.
std::optional<Value> get_instance_value_field(const VmState& state, uint64_t instance, Symbol name) {
  const ClassInstance* object = find_instance(state, instance);
  if (object == nullptr) return std::nullopt;
  auto it = object->values.find(name);
  if (it == object->values.end()) return std::nullopt;
  return it->second;
}

// Returns a pointer into the instance's table, to be used before anything else changes that table.
// Null means that the instance or the object field does not exist, whereas a field that is merely
// unset yields a pointer to Nothing.
const ObjectRef* object_field_on_use(const VmState& state, uint64_t instance, Symbol name) {
  const ClassInstance* object = find_instance(state, instance);
  if (object == nullptr) return nullptr;
  auto it = object->objects.find(name);
  if (it == object->objects.end()) return nullptr;
  // A field that already holds an object ends here, without looking up the class or the
  // declaration.
  if (!std::holds_alternative<NothingRef>(it->second)) [[likely]] return &it->second;
  const ModuleVariable* decl = find_instance_field_decl(state, instance, name);
  // A plain object field holding Nothing stays that way; only a single field declared As New with
  // a type goes on to make its object.
  if (decl == nullptr || decl->new_source == kNoObject || decl->is_array || !decl->declared_type) return &it->second;
  // A use of a field declared As New that holds Nothing makes its object, as VBA does. Reading a
  // variable is a lookup everywhere else; the state it is read from is never a const object.
  VmState& run_state = const_cast<VmState&>(state);
  // Copied because Class_Initialize may replace the class, and `decl` with it, while the new
  // object is being made.
  const std::string type = *decl->declared_type;
  pin_object(run_state, ClassInstanceRef{instance});  // a sweep in Class_Initialize keeps the holder
  auto made = new_object_of_type(run_state, type);
  unpin_object(run_state);
  // Everything is looked up afresh, since the code just run may have removed the instance or moved
  // the entries of its table; `object`, `it` and `decl` are not used past this point.
  auto holder = run_state.run.instances.find(instance);
  if (holder == run_state.run.instances.end()) return nullptr;
  auto slot = holder->second.objects.find(name);
  if (slot == holder->second.objects.end()) return nullptr;
  if (!made) {
    // This function has no error result, so the failure is left in the run state for others to
    // pick up. The first one is kept, and the field still reads as Nothing.
    if (!run_state.run.as_new_failure) run_state.run.as_new_failure = std::move(made.error());
  } else if (std::holds_alternative<NothingRef>(slot->second)) {
    // Reached only if the field is still Nothing. When Class_Initialize has filled it meanwhile,
    // that object stays and the one made here is dropped.
    slot->second = std::move(*made);
    note_object_store(run_state);
  }
  return &slot->second;
}

// Despite its name this read can change the run: it goes through object_field_on_use, so an As New
// field gets its object here. The caller receives its own copy of the reference.
std::optional<ObjectRef> get_instance_object_field(const VmState& state, uint64_t instance, Symbol name) {
  const ObjectRef* field = object_field_on_use(state, instance, name);
  if (field == nullptr) return std::nullopt;
  return *field;
}

// Asks the table directly and so makes no As New object. The name comes before the instance here,
// the reverse of the neighbouring functions.
bool instance_has_object_field(const VmState& state, Symbol name, uint64_t instance) {
  const ClassInstance* object = find_instance(state, instance);
  return object != nullptr && object->objects.contains(name);
}

// Gives nullopt both for an unknown field and for one declared without a type, so it cannot serve
// as a test of whether the field exists.
std::optional<std::string> instance_field_type(const VmState& state, uint64_t instance, Symbol name) {
  const ModuleVariable* decl = find_instance_field_decl(state, instance, name);
  if (decl == nullptr || !decl->declared_type) return std::nullopt;
  return *decl->declared_type;
}

// Every check and the conversion come before the store, so a failed assignment leaves the old
// value in place. An array field skips the conversion because its declared type describes the
// elements, not the array as a whole.
Result<void> assign_instance_field(VmState& state, uint64_t instance, Symbol name, Value value) {
  if (auto budget = check_value_budgets(state, value); !budget) return budget;
  const std::string_view field = symbol_name(state, name);
  const ModuleVariable* decl = find_instance_field_decl(state, instance, name);
  if (decl == nullptr) return fail(msg_class_member_not_found(field));
  if (auto access = check_private_member_access(state, instance, field, decl->visibility == Visibility::Private);
      !access) {
    return access;
  }
  // An object field must not receive an entry in the value table, as the field would then exist in
  // both; such fields are filled through set_instance_object_field.
  if (decl->declared_type && is_object_type_name(state, *decl->declared_type)) {
    return fail(msg_object_field_requires_set(field));
  }
  // A field declared with a type converts what it is given, as any variable of the type does
  // (Public n As Integer: c.n = "7" stores the Integer 7, c.n = 40000 overflows).
  if (decl->declared_type && !decl->is_array) {
    auto converted = coerce_to_declared_type(state, std::move(value), *decl->declared_type);
    if (!converted) return fail(std::move(converted.error()));
    value = std::move(*converted);
  }
  // Fetched only now, so the pointer does not have to survive the conversion.
  ClassInstance* object = find_instance_mut(state, instance);
  if (object == nullptr) return fail(kMsgObjectNotSet);
  object->values.insert_or_assign(name, std::move(value));
  return {};
}

// The counterpart of assign_instance_field for Set. It accepts only fields declared with an object
// type and converts nothing: an object of another type is refused and the field keeps what it
// held.
Result<void> set_instance_object_field(VmState& state, uint64_t instance, Symbol name, ObjectRef object) {
  const std::string_view field = symbol_name(state, name);
  const ModuleVariable* decl = find_instance_field_decl(state, instance, name);
  if (decl == nullptr) return fail(msg_class_member_not_found(field));
  if (auto access = check_private_member_access(state, instance, field, decl->visibility == Visibility::Private);
      !access) {
    return access;
  }
  if (!decl->declared_type || !is_object_type_name(state, *decl->declared_type)) {
    return fail(msg_scalar_field_set(field));
  }
  // A field declared with an interface accepts any instance whose class lists that interface, as
  // class_instance_matches_type decides for class instances.
  if (!object_matches_type(state, object, *decl->declared_type)) {
    return fail(msg_object_field_requires_type(field, *decl->declared_type));
  }
  ClassInstance* target = find_instance_mut(state, instance);
  if (target == nullptr) return fail(kMsgObjectNotSet);
  target->objects.insert_or_assign(name, std::move(object));
  return {};
}

}  // namespace vorpane
