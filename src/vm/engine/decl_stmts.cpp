#include "vm/engine/decl_stmts.h"

#include "types/vba_array.h"
#include "vm/engine/array_alloc.h"
#include "vm/engine/declared_types.h"
#include "vm/engine/expr_eval.h"
#include "vm/engine/module_code.h"
#include "vm/engine/stmt_exec.h"
#include "vm/engine/variables.h"
#include "vm/engine/vba_conversions.h"
#include "vm/engine/vba_number_rules.h"
#include "vm/objects/object_expr_eval.h"
#include "vm/procedures/object_types.h"
#include "vm/value_budgets.h"
#include "vm/vm_state.h"

#include <algorithm>
#include <limits>
#include <string>

namespace vorpane {

void declare_variable_types(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  VbaVariables& vars = state.run.vars;
  switch (stmt.kind) {
    case StmtKind::DimVariant:
    case StmtKind::DimArray: {
      const Symbol name = stmt_symbol(state, code, stmt.name());
      const ScalarType scalar =
          stmt.type_name().present() ? scalar_type_of(code.text(stmt.type_name())) : ScalarType::None;
      vars.locals.declare(name, DeclaredType{scalar, stmt.kind == StmtKind::DimArray});
      // Most runs declare no record at all: nothing to forget then, and no hashing per Dim.
      if (!vars.local_record_types.empty()) vars.local_record_types.erase(name);
      return;
    }
    case StmtKind::DimTyped:
    case StmtKind::DimTypedArray: {
      const Symbol name = stmt_symbol(state, code, stmt.name());
      const std::string_view type = code.text(stmt.type_name());
      const bool of_enum = is_enum_name(code.module(), type);
      const bool array = stmt.kind == StmtKind::DimTypedArray;
      vars.locals.declare(name, DeclaredType{of_enum ? ScalarType::Long : ScalarType::None, of_enum && array});
      if (lookup_user_type(state, type) != nullptr) {
        vars.local_record_types.insert_or_assign(name, std::string(type));
      } else if (!vars.local_record_types.empty()) {
        vars.local_record_types.erase(name);
      }
      return;
    }
    case StmtKind::Sequence:
      for (const Stmt& inner : code.stmts().statements(stmt.statements())) declare_variable_types(state, code, inner);
      return;
    default:
      return;
  }
}

Result<void> exec_dim_variant(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  const Symbol name = stmt_symbol(state, code, stmt.name());
  LocalValues& locals = state.run.vars.locals;
  declare_variable_types(state, code, stmt);
  // A value the name already holds stays: a Dim inside a loop does not reset it. A new variable
  // starts with its type's default (Empty for a Variant).
  if (locals.find(name) == nullptr) locals.set(name, scalar_type_default(locals.declared(name).scalar));
  return {};
}

// VBA declares a procedure's variables once per call: a Dim met again (in a loop) leaves the array
// the name already holds, its elements and bounds (a ReDim's included), as it is.
static bool holds_declared_array(const VmState& state, Symbol name) {
  const VbaVariables& vars = state.run.vars;
  DeclaredType declared;
  const Value* held = vars.locals.find(name, declared);
  return held != nullptr && held->is_vba_array() && (declared.elements || vars.local_record_types.contains(name));
}

Result<void> exec_dim_array(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  const Symbol name = stmt_symbol(state, code, stmt.name());
  if (holds_declared_array(state, name)) return {};
  const std::span<const DimBound> dims = code.stmts().bounds(stmt.bounds());
  VbaArray array;  // Dim a(): no bounds, no elements
  uint64_t replaced = 0;
  if (!dims.empty()) {
    auto bounds = eval_array_bounds(state, code, dims);
    if (!bounds) return fail(std::move(bounds.error()));
    declare_variable_types(state, code, stmt);
    // The elements of a typed array start with the type's default; a default holds no text or
    // array that the budgets would count.
    replaced = held_array_elements(state.run.vars.locals.find(name));
    auto made = new_budgeted_vba_array(state, std::move(*bounds), replaced,
                                       element_default(state.run.vars.locals.declared(name)));
    if (!made) return fail(std::move(made.error()));
    array = std::move(*made);
  } else {
    declare_variable_types(state, code, stmt);
  }
  state.run.vars.locals.set(name, Value::vba_array(std::move(array)));
  return charge_released_elements(replaced);
}

Result<void> exec_dim_typed(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  const Symbol name = stmt_symbol(state, code, stmt.name());
  const std::string_view type = code.text(stmt.type_name());
  VbaVariables& vars = state.run.vars;
  // A record already declared and made in this call (a Dim met again in a loop) keeps its fields.
  const bool made = vars.local_record_types.contains(name) && vars.locals.find(name) != nullptr;
  declare_variable_types(state, code, stmt);
  if (const std::vector<TypeField>* fields = lookup_user_type(state, type)) {
    if (!made) vars.locals.set(name, user_type_default(state, *fields));
    return {};
  }
  if (is_object_type_name(state, type)) {
    vars.local_object_types.insert_or_assign(name, std::string(type));
    vars.local_objects.try_emplace(name, NothingRef{});  // an object already bound stays
    return {};
  }
  // A variable of an Enum of the module is a Long; any other type name declares nothing.
  if (vars.locals.declared(name).of_variable() && vars.locals.find(name) == nullptr) vars.locals.set(name, Value::integer(0));
  return {};
}

Result<void> exec_dim_new(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  const Symbol name = stmt_symbol(state, code, stmt.name());
  VbaVariables& vars = state.run.vars;
  // Nothing is made here: the first use of the variable makes its object (find_object_var). A Dim
  // met again in a loop keeps what the variable holds, as VBA declares once per call.
  vars.local_object_types.insert_or_assign(name, std::string(code.text(stmt.type_name())));
  vars.local_as_new.insert(name);
  vars.local_objects.try_emplace(name, NothingRef{});
  return {};
}

Result<void> exec_dim_typed_array(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  const Symbol name = stmt_symbol(state, code, stmt.name());
  const std::string_view type = code.text(stmt.type_name());
  const std::span<const DimBound> dims = code.stmts().bounds(stmt.bounds());
  VbaVariables& vars = state.run.vars;
  if (vars.object_arrays.contains(name) || holds_declared_array(state, name)) return {};

  if (is_object_type_name(state, type)) {
    std::vector<ArrayBound> bounds;
    if (!dims.empty()) {
      auto evaluated = eval_array_bounds(state, code, dims);
      if (!evaluated) return fail(std::move(evaluated.error()));
      bounds = std::move(*evaluated);
    }
    auto array = new_object_array(state.budgets.max_array_elements, std::move(bounds), std::string(type));
    if (!array) return fail(std::move(array.error()));
    vars.object_arrays.insert_or_assign(name, std::move(*array));
    return {};
  }

  // Any other element type (a user-defined Type, an Enum): an array of the declared bounds and
  // dimensions, as for a built-in type, each element starting as the type's default.
  VbaArray array;  // Dim a() As T: no bounds, no elements
  uint64_t replaced = 0;
  if (!dims.empty()) {
    auto bounds = eval_array_bounds(state, code, dims);
    if (!bounds) return fail(std::move(bounds.error()));
    // A dimension with no elements (Dim t(-5) As T) has nothing a subscript could reach.
    for (const ArrayBound& b : *bounds) {
      if (b.upper < b.lower) return fail(kMsgSubscriptOutOfRange);
    }
    declare_variable_types(state, code, stmt);
    // A default element is shared until written and holds no text or array the budgets would count.
    const std::vector<TypeField>* fields = lookup_user_type(state, type);
    const Value fill = fields != nullptr ? user_type_default(state, *fields) : element_default(vars.locals.declared(name));
    replaced = held_array_elements(vars.locals.find(name));
    auto made = new_budgeted_vba_array(state, std::move(*bounds), replaced, fill);
    if (!made) return fail(std::move(made.error()));
    array = std::move(*made);
  } else {
    declare_variable_types(state, code, stmt);
  }
  vars.locals.set(name, Value::vba_array(std::move(array)));
  return charge_released_elements(replaced);
}

Result<void> exec_const_declare(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  const Symbol name = stmt_symbol(state, code, stmt.name());
  auto value = vm_eval_expr(state, code, stmt.value());
  if (!value) return fail(std::move(value.error()));
  std::optional<std::string_view> type;
  if (stmt.type_name().present()) type = code.text(stmt.type_name());
  auto converted = coerce_to_declared_type(state, std::move(*value), type);
  if (!converted) return fail(std::move(converted.error()));
  if (auto budget = check_value_budgets(state, *converted); !budget) return budget;
  // The constant's own value, whatever the name held before: the declaration marks it read-only.
  LocalValues& locals = state.run.vars.locals;
  locals.set(name, std::move(*converted));
  locals.declare(name, DeclaredType{ScalarType::None, false, true});
  return {};
}

std::vector<Symbol> declared_names(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  switch (stmt.kind) {
    case StmtKind::DimVariant:
    case StmtKind::DimArray:
    case StmtKind::DimTyped:
    case StmtKind::DimNew:
    case StmtKind::DimTypedArray:
      return {stmt_symbol(state, code, stmt.name())};
    case StmtKind::Sequence: {
      std::vector<Symbol> names;
      for (const Stmt& inner : code.stmts().statements(stmt.statements())) {
        for (Symbol s : declared_names(state, code, inner)) names.push_back(s);
      }
      return names;
    }
    default:
      return {};
  }
}

Result<void> restore_static_values(VmState& state, const ModuleCode& code, const Stmt& declaration) {
  const std::vector<Symbol> names = declared_names(state, code, declaration);
  RunState& run = state.run;
  // Restored values skip the declaration, whose types hold all the same.
  declare_variable_types(state, code, declaration);
  const std::string procedure = run.call_stack.empty() ? std::string() : std::string(run.call_stack.back().procedure);
  auto key = [&](Symbol name) { return std::make_pair(procedure, std::string(symbol_name(state, name))); };

  bool missing = false;
  VbaVariables& vars = run.vars;
  for (Symbol name : names) {
    const auto value = vars.static_values.find(key(name));
    const auto object = vars.static_objects.find(key(name));
    if (value != vars.static_values.end()) {
      vars.locals.set(name, value->second);
    } else {
      vars.locals.erase(name);
    }
    // An object binding comes back as it was left, with its declared type.
    if (object != vars.static_objects.end()) {
      vars.local_objects.insert_or_assign(name, object->second.object);
      if (!object->second.type.empty()) vars.local_object_types.insert_or_assign(name, object->second.type);
    }
    if (value == vars.static_values.end() && object == vars.static_objects.end()) missing = true;
  }
  if (missing) {
    if (auto declared = vm_exec_stmt(state, code, declaration); !declared) return declared;
    for (Symbol name : names) {
      if (vars.static_values.contains(key(name)) || vars.static_objects.contains(key(name))) continue;
      if (auto object = vars.local_objects.find(name); object != vars.local_objects.end()) {
        const auto type = vars.local_object_types.find(name);
        vars.static_objects.try_emplace(key(name), VbaVariables::StaticObject{
            object->second, type != vars.local_object_types.end() ? type->second : std::string()});
      } else {
        const Value* v = vars.locals.find(name);
        vars.static_values.try_emplace(key(name), v != nullptr ? *v : Value::empty());
      }
    }
  }
  if (!run.call_stack.empty()) {
    std::vector<Symbol>& listed = run.call_stack.back().statics;
    for (Symbol name : names) {
      if (std::find(listed.begin(), listed.end(), name) == listed.end()) listed.push_back(name);
    }
  }
  return {};
}

Result<void> exec_static_declare(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  return restore_static_values(state, code, code.stmts().declaration_of(stmt));
}

}  // namespace vorpane
