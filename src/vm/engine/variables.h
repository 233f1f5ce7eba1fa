// The scope rules of VBA variables: where a name is looked up, and the two stores, Let
// (assign_variable) and Set (set_object_variable). Names are Symbols of the VM's symbol table.
//
// Reading a plain name tries the locals, then the module-level variable, then the module constant,
// then object variables and Me's fields, then the built-in names (see the expression evaluator).
// Module-level keys try (running module, name) before (no module, name).
#pragma once

#include "types/object_ref.h"
#include "types/result.h"
#include "types/value.h"
#include "vm/engine/variable_store.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vorpane {

class ModuleCode;
struct TextRef;
struct VmState;

std::string_view symbol_name(const VmState& state, Symbol name);

// The Symbol of a name written in the module's text, in the program's symbol table.
Symbol stmt_symbol(VmState& state, const ModuleCode& code, TextRef name);

// The key under which a module-level value (object) variable of that name exists.
std::optional<ScopedKey> module_variable_key(const VmState& state, Symbol name);
std::optional<ScopedKey> module_object_key(const VmState& state, Symbol name);

// The module-level halves of the lookups (no copy): the module-level variable under
// module_variable_key, the constant under (running module, name) then (no module, name), and the
// declared object type (local declared types first, then the module-level one).
const Value* lookup_module_value(const VmState& state, Symbol name);
Value* lookup_module_value_mut(VmState& state, Symbol name);
const Value* lookup_module_constant(const VmState& state, Symbol name);
// True when the name is a constant that a store must not reach: a Const of the running procedure,
// or of the running module or none.
bool names_constant(const VmState& state, Symbol name);
// The member of an Enum by its qualified name (Colr.Green, as lower-cased texts): the module
// constant registered under "enum.member"; null when there is none.
const Value* lookup_enum_member(const VmState& state, std::string_view enum_name, std::string_view member);
const std::string* lookup_object_type(const VmState& state, Symbol name);

// The object bound to the name among the local objects, then the module-level object variables.
const ObjectRef* find_object_var(const VmState& state, Symbol name);
std::optional<ObjectRef> lookup_object_var(const VmState& state, Symbol name);
// Fails "Object variable or With block variable not set" only for a binding that is Nothing.
Result<void> require_object_var(const VmState& state, Symbol name);
// "me" (inside a class procedure), local objects, module objects, Me's object fields; else
// "Object required" (424).
Result<ObjectRef> lookup_object_var_or_member(const VmState& state, Symbol name);
// The identity of the Collection (Dictionary) the variable holds; fails for Nothing, no binding
// and other kinds with their messages.
Result<uint64_t> resolve_collection_var(const VmState& state, Symbol name);
Result<uint64_t> resolve_dictionary_var(const VmState& state, Symbol name);

// A local holding an Array or VbaArray; otherwise the module-level variable holding one.
bool name_is_array(const VmState& state, Symbol name);

// Let: value budgets, the read-only constants, then the local, the module-level variable, Me's
// field, or a new local. A local or module-level variable declared with a built-in scalar type
// stores the value converted to that type (failing with the conversion's message). The value is
// released on failure.
Result<void> assign_variable(VmState& state, Symbol name, Value value);
// The Let of a value to an object itself: a Range's cells take it; Nothing fails "Object variable
// or With block variable not set", any other object 438.
Result<void> let_object_default_member(VmState& state, const ObjectRef& object, Value value);

// The value a store into a variable or element declared with `type` keeps: unchanged when it
// already has the type's representation (one tag test), otherwise converted as at a typed
// boundary; a text the conversion makes passes the value budgets.
Result<Value> convert_to_declared(VmState& state, Value value, ScalarType type);

// The declaration of the module-level variable of that name (none when it has none).
DeclaredType module_declared_type(const VmState& state, Symbol name);
// The user-defined Type a record variable (or the elements of a record array) of that name was
// declared with: the local's, else the module-level variable's; null when none.
const std::string* lookup_record_type(const VmState& state, Symbol name);

// A top-level run starts with no declarations: the names a previous program declared keep their
// values but no longer convert what is stored into them.
void forget_variable_declarations(VmState& state);
// A run started by the host starts without procedure-level variables: the values, objects,
// declared types and object arrays an earlier run left are dropped.
void clear_procedure_variables(VmState& state);

HiddenDeclaration hide_declaration(VbaVariables& vars, Symbol name);
void restore_declaration(VbaVariables& vars, HiddenDeclaration hidden);
// Set: checks the declared object type, stores into the module-level object variable when only it
// exists, else the local objects; counts toward the next reachability sweep (note_object_store).
Result<void> set_object_variable(VmState& state, Symbol name, ObjectRef object);

// An array of `bounds` Nothing elements. The element limit is max_array_elements, or 10,000,000
// when that budget is off; passing it (or overflowing) fails with "Out of memory". Elements that
// would take the run's total past its bound (check_installed_array_room, each reference counted as
// the values its bytes fill, the `replaced` values of the array the new one replaces counted as
// gone) fail with the array budget message and the total.
Result<ObjectArray> new_object_array(std::optional<uint64_t> max_array_elements, std::vector<ArrayBound> bounds,
                                     std::string element_type, uint64_t replaced = 0);

// The callee's own variables: every name is taken out of the procedure-level maps (its value with
// its declaration, its object and declared object type, its object array), so the callee starts
// without them; what the caller had goes on the VM's stack of set-aside variables, in a group of
// its own for the call, which the top call frame (the callee's, pushed first) records.
void shadow_local_names(VmState& state, std::span<const Symbol> names);
// Drops what the callee left under each name of the group (the callee's frame recorded where it
// begins) and puts back what the caller had; the group goes.
void restore_local_names(VmState& state, SetAsideGroup group);
// While a call runs, the caller's binding of a name that the call set aside as one of its own
// variables (in the top frame's group); null when the running call did not set the name aside, so
// the name means the same to the caller and to the callee. Valid until the next call starts.
SetAsideLocal* caller_binding(VmState& state, Symbol name);
// The object, object type, object array, record type and As New mark the caller had under a name
// set aside; null when it had none of them.
ShadowedBinding* caller_binding_extras(VmState& state, const SetAsideLocal& binding);

// A parameter declared with a built-in type keeps it for the length of the call, as a Dim'd
// variable does: what the body stores into it later is converted too (n = "12" into n As Long is
// 12, s = 5 into ByVal s As String is "5"). An array of a built-in type (a() As Double) converts the
// elements stored into it, as into the caller's array it stands for.
// The declaration a parameter of the written type takes (none for Variant, objects and classes);
// worked out once per procedure, when it is installed.
DeclaredType parameter_declaration(const std::optional<std::string>& type);

// A bound argument: a value, or an object for an object parameter.
using BoundArgument = std::variant<Value, ObjectRef>;

// Binds parameters (paired with the arguments by position, up to the shorter list) in the
// procedure-level maps: an object with its parameter's written type, a value with its declaration.
// The call has set the names aside first (shadow_local_names), so nothing of the caller's is under
// them, and restore_local_names drops what the callee leaves there.
void bind_parameters(VmState& state, std::span<const Symbol> params, std::span<BoundArgument> args,
                     std::span<const std::optional<std::string>> param_types,
                     std::span<const DeclaredType> param_declarations);

}  // namespace vorpane
