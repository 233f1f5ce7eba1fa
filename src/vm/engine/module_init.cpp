#include "vm/engine/module_init.h"

#include "vm/engine/array_alloc.h"
#include "vm/engine/declared_types.h"
#include "vm/engine/expr_eval.h"
#include "vm/engine/module_code.h"
#include "vm/engine/variables.h"
#include "vm/engine/vba_messages.h"
#include "vm/objects/object_expr_eval.h"
#include "vm/procedures/object_types.h"
#include "vm/value_budgets.h"
#include "vm/vm_state.h"

#include <fmt/format.h>

#include <string>

namespace vorpane {
namespace {

// The first registration of a key wins, also across runs on the same VM.
void register_types(VmState& state, const ModuleCode& code) {
  const ParsedModule& m = code.module();
  const Symbol module = code.module_symbol();
  for (const TypeDefinition& t : m.types) {
    state.program.types.try_emplace(t.name, t.fields);
    if (module != kNoSymbol) {
      state.program.types.try_emplace(fmt::format("{}.{}", symbol_name(state, module), t.name), t.fields);
    }
  }
}

}  // namespace

Result<Value> declared_array_value(VmState& state, const ModuleCode& code, const ModuleVariable& variable) {
  if (variable.dims.empty()) return Value::vba_array(VbaArray{});
  auto bounds = eval_array_bounds(state, code, variable.dims);
  if (!bounds) return fail(std::move(bounds.error()));
  // Elements of a user-defined Type start as its default Record (shared until written), those of a
  // built-in type as its default; an object element type leaves them Empty.
  Value fill;
  if (variable.declared_type) {
    const std::vector<TypeField>* fields = lookup_user_type(state, *variable.declared_type);
    fill = fields != nullptr ? user_type_default(state, *fields) : scalar_type_default(scalar_type_of(*variable.declared_type));
  }
  auto array = new_budgeted_vba_array(state, std::move(*bounds), 0, fill);
  if (!array) return fail(std::move(array.error()));
  return Value::vba_array(std::move(*array));
}

namespace {

// The Value of a module-level scalar that is not of an object type.
Value module_scalar(const VmState& state, const std::optional<std::string>& declared_type) {
  if (!declared_type) return Value::empty();
  if (const std::vector<TypeField>* fields = lookup_user_type(state, *declared_type)) {
    return user_type_default(state, *fields);
  }
  return scalar_type_default(scalar_type_of(*declared_type));
}

}  // namespace

Result<void> init_module_variables(VmState& state, const ModuleCode& code) {
  register_types(state, code);
  const Symbol module = code.module_symbol();
  VbaVariables& vars = state.run.vars;
  for (const ModuleVariable& variable : code.module().module_variables) {
    const ScopedKey key{module, state.program.symbols.intern(variable.name)};
    // The declaration holds for this run whether or not the value is made here.
    if (variable.declared_type) {
      const ScalarType scalar = is_enum_name(code.module(), *variable.declared_type)
                                    ? ScalarType::Long
                                    : scalar_type_of(*variable.declared_type);
      if (scalar != ScalarType::None) {
        vars.module_declared_types.set(key, DeclaredType{scalar, variable.is_array});
      } else if (lookup_user_type(state, *variable.declared_type) != nullptr) {
        vars.module_record_types.set(key, *variable.declared_type);
      }
    }
    if (vars.module_values.contains(key)) continue;  // a value from an earlier run stays

    if (variable.is_array) {
      auto array = declared_array_value(state, code, variable);
      if (!array) return fail(std::move(array.error()));
      // The elements are Empty or default Records, which hold no text and no array: the element
      // count, checked when the array was made, is all the budgets see.
      vars.module_values.set(key, std::move(*array));
      continue;
    }
    if (variable.declared_type &&
        (variable.new_source != kNoObject || is_object_type_name(state, *variable.declared_type))) {
      vars.module_object_types.set(key, *variable.declared_type);
      // One declared As New gets its object at its first use (find_object_var).
      if (variable.new_source != kNoObject) {
        vars.module_as_new.insert(key);
      } else {
        vars.module_as_new.erase(key);
      }
      if (!vars.module_objects.contains(key)) vars.module_objects.set(key, NothingRef{});
      continue;
    }
    Value initial = is_enum_name(code.module(), variable.declared_type.value_or(""))
                        ? Value::integer(0)
                        : module_scalar(state, variable.declared_type);
    if (auto budget = check_value_budgets(state, initial); !budget) return budget;
    vars.module_values.set(key, std::move(initial));
  }
  return {};
}

Result<void> init_module_constants(VmState& state, const ModuleCode& code) {
  const Symbol module = code.module_symbol();
  ScopedMap<Value>& constants = state.run.vars.module_constants;
  // The value of the Enum member before, for a member written without one.
  const std::string* enum_name = nullptr;
  int64_t previous_member = -1;
  for (const ModuleConstant& constant : code.module().constants) {
    if (constant.enum_name) {
      if (enum_name == nullptr || *enum_name != *constant.enum_name) previous_member = -1;
      enum_name = &*constant.enum_name;
      // Members are Longs; one without "=" follows the previous member.
      Value member = Value::integer(previous_member + 1);
      if (constant.value != kNoExpr) {
        auto value = vm_eval_expr(state, code, constant.value);
        if (!value) return fail(std::move(value.error()));
        auto converted = coerce_to_scalar_type(std::move(*value), ScalarType::Long);
        if (!converted) return fail(std::move(converted.error()));
        member = std::move(*converted);
      } else if (previous_member == kLongHigh) {
        return fail(kMsgOverflow);
      }
      previous_member = member.as_integer();
      // Known by its own name and as Enum.Member.
      constants.set({module, state.program.symbols.intern(constant.name)}, member);
      const std::string qualified = fmt::format("{}.{}", *constant.enum_name, constant.name);
      constants.set({module, state.program.symbols.intern(qualified)}, std::move(member));
      continue;
    }
    enum_name = nullptr;
    auto value = vm_eval_expr(state, code, constant.value);
    if (!value) return fail(std::move(value.error()));
    std::optional<std::string_view> type;
    if (constant.declared_type) type = *constant.declared_type;
    auto converted = coerce_to_declared_type(state, std::move(*value), type);
    if (!converted) return fail(std::move(converted.error()));
    if (auto budget = check_value_budgets(state, *converted); !budget) return budget;
    constants.set({module, state.program.symbols.intern(constant.name)}, std::move(*converted));
  }
  return {};
}

}  // namespace vorpane
