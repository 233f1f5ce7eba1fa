/*
 * Turns the expressions written at a call into the values or objects that the callee's parameters
 * receive. Argument lists are first put into parameter order by expression id, with nothing
 * evaluated; bind_arguments then evaluates one argument at a time, and the declared type selects
 * its value path or its object path. Omitted arguments take their own route, which comes back to
 * bind_arguments when the parameter has a default. An expression id means something only in its
 * own module, so written arguments go with the caller's ModuleCode and defaults with the callee's.
 */
#include "vm/procedures/argument_binding.h"

#include "types/ascii.h"
#include "types/vba_array.h"
#include "vm/engine/declared_types.h"
#include "vm/engine/expr_eval.h"
#include "vm/engine/module_code.h"
#include "vm/engine/sheet_expr_eval.h"
#include "vm/engine/vba_messages.h"
#include "vm/objects/collection_items.h"
#include "vm/objects/object_expr_eval.h"
#include "vm/objects/with_targets.h"
#include "vm/procedures/class_instances.h"
#include "vm/procedures/property_calls.h"
#include "vm/procedures/named_call_slots.h"
#include "vm/procedures/object_types.h"
#include "vm/value_budgets.h"
#include "vm/vm_state.h"

#include <fmt/format.h>

namespace vorpane {
namespace {

constexpr char kMsgNamedWithParamArray[] = "named arguments cannot be combined with ParamArray yet";
constexpr char kMsgPositionalAfterNamed[] = "positional argument cannot follow a named argument";
constexpr char kMsgTooManyPositional[] = "too many positional arguments";
constexpr char kMsgObjectParameterForm[] = "Object parameter requires an object variable or object item";
constexpr char kMsgWithNotCollection[] = "With target is not a Collection";

// kNoExpr is tested first because it names no node that code.expr could return.
bool is_named(const ModuleCode& code, ExprId id) {
  return id != kNoExpr && code.expr(id).kind == ExprKind::NamedArg;
}

// The object an item read (x.Item(i), x(i) on a named object, .Item(i) in a With block) designates:
// a class instance's Property Get "item", else the Collection's element as an object.
Result<ObjectRef> member_read_object(VmState& state, const ModuleCode& code, const ExprNode& n) {
  std::optional<ObjectRef> target;
  std::optional<std::string> interface_name;
  Symbol variable = kNoSymbol;
  // A written object may turn out not to be an object variable; target then stays empty and the
  // Collection lookup below decides. Without a written object the With block supplies the target.
  if (n.object().present()) {
    variable = resolve_symbol(state.program.symbols, code, n.object());
    if (const ObjectRef* held = find_object_var(state, variable)) target = *held;
    if (const std::string* type = lookup_object_type(state, variable)) interface_name = *type;
  } else {
    auto with = current_with_object(state);
    if (!with) return fail(std::move(with.error()));
    target = with->object;
    interface_name = with->interface_name;
  }
  if (target) {
    // The index is handed on unevaluated, and this return comes before the evaluation below, so an
    // instance's index is not evaluated here first.
    if (const auto* instance = std::get_if<ClassInstanceRef>(&*target)) {
      return call_property_get_item_object(state, instance->id, code, n.index(), interface_name);
    }
  }
  // The 0 is only a starting value: both branches below either assign an id or return a failure.
  uint64_t collection = 0;
  if (variable != kNoSymbol) {
    auto id = resolve_collection_var(state, variable);
    if (!id) return fail(std::move(id.error()));
    collection = *id;
  } else {
    const auto* c = target ? std::get_if<CollectionRef>(&*target) : nullptr;
    if (c == nullptr) return fail(kMsgWithNotCollection);
    collection = c->id;
  }
  // Evaluated only once the collection is known, so an unusable target fails before the index
  // expression can have any effect.
  auto index = vm_eval_expr(state, code, n.index());
  if (!index) return fail(std::move(index.error()));
  return require_object(state, collection, *index);
}

}  // namespace

// The total includes the ParamArray itself. For (a, Optional b, ParamArray c) the result is
// required 1, total 3 and has_param_array true.
ParameterCounts parameter_counts(const Procedure& proc) {
  ParameterCounts counts;
  counts.total = proc.param_names.size();
  for (const ParamDecl& d : proc.params) {
    if (d.kind == ParamKind::ParamArray) {
      counts.has_param_array = true;
    } else if (!is_optional_kind(d.kind)) {
      ++counts.required;
    }
  }
  return counts;
}

Result<std::vector<ExprId>> match_named_arguments(const ModuleCode& code, const Procedure& proc,
                                                  std::span<const ExprId> args) {
  bool any_named = false;
  for (ExprId a : args) any_named = any_named || is_named(code, a);
  // A purely positional list leaves here with its length unchecked; it may be shorter or longer
  // than the parameter list, and the caller has to compare.
  if (!any_named) return std::vector<ExprId>(args.begin(), args.end());
  for (const ParamDecl& d : proc.params) {
    if (d.kind == ParamKind::ParamArray) return fail(kMsgNamedWithParamArray);
  }
  // One slot per parameter, empty until an argument claims it. For parameters (a, b, c) and the
  // call f(1, c:=3), slot 0 gets 1, slot 2 gets 3, and slot 1 stays empty for
  // fill_named_call_slots to settle.
  std::vector<std::optional<ExprId>> slots(proc.param_names.size());
  bool seen_named = false;
  size_t next_positional = 0;
  for (ExprId a : args) {
    if (is_named(code, a)) {
      const ExprNode& n = code.expr(a);
      const std::string_view name = code.text(n.name());
      // The size of the list stands for "no such parameter", as no real slot can have that index.
      size_t slot = slots.size();
      for (size_t i = 0; i < proc.param_names.size(); ++i) {
        if (ascii_iequals(proc.param_names[i], name)) {
          slot = i;
          break;
        }
      }
      if (slot == slots.size()) return fail(fmt::format("unknown named argument '{}'", name));
      // This also catches a name whose slot a positional argument already took, as in f(1, a:=2)
      // where a is the first parameter.
      if (slots[slot]) return fail(fmt::format("duplicate named argument '{}'", name));
      // The value inside the NamedArg node is stored, not the node itself, so later steps see an
      // ordinary expression.
      slots[slot] = n.value();
      seen_named = true;
      continue;
    }
    if (seen_named) return fail(kMsgPositionalAfterNamed);
    while (next_positional < slots.size() && slots[next_positional]) ++next_positional;
    // With a single parameter, the second positional argument arrives with next_positional at 1,
    // equal to the slot count, and fails here.
    if (next_positional >= slots.size()) return fail(kMsgTooManyPositional);
    slots[next_positional++] = a;
  }
  return fill_named_call_slots(proc, slots);
}

Result<std::vector<ExprId>> bind_optional_arguments(const ModuleCode& code, const Procedure& proc,
                                                    std::span<const ExprId> args) {
  auto matched = match_named_arguments(code, proc, args);
  if (!matched) return matched;
  const size_t params = proc.param_names.size();
  // Needed for positional lists, which match_named_arguments returns without counting them.
  if (matched->size() > params) {
    return fail(fmt::format("too many arguments: expected at most {}, got {}", params, matched->size()));
  }
  // Pads the tail only. With (a, Optional b, Optional c) and one argument, i runs over 1 and 2 and
  // the list grows to three entries.
  for (size_t i = matched->size(); i < params; ++i) {
    // A parameter without a declaration entry counts as Plain and is therefore required.
    const ParamKind kind = i < proc.params.size() ? proc.params[i].kind : ParamKind::Plain;
    if (!is_optional_kind(kind)) return fail(fmt::format("missing argument '{}'", proc.param_names[i]));
    matched->push_back(kOmittedArgument);
  }
  return matched;
}

Result<BoundArgument> bind_arguments(VmState& state, const ModuleCode& code, ExprId arg,
                                     std::optional<std::string_view> declared_type) {
  if (!is_object_type_name(state, declared_type)) {
    // A failure is not returned at once, because the expression may still stand for an object.
    auto value = vm_eval_expr(state, code, arg);
    // A Variant parameter takes an object as it is (an object variable, ActiveSheet,
    // Worksheets(1)): an argument that reads as no value, or as Empty, is looked for as an object
    // before its value stands.
    if ((!value || value->is_empty()) && (!declared_type || ascii_iequals(*declared_type, "variant"))) {
      // If the object lookup finds nothing or fails, its outcome is dropped and the first result
      // stands, so the error reported is the one from the value evaluation.
      if (std::optional<Result<ObjectRef>> object = object_of_expression(state, code, arg); object && *object) {
        return BoundArgument(std::move(**object));
      }
    }
    if (!value) return fail(std::move(value.error()));
    // The budgets are checked before the conversion, so a value over its limit is never converted.
    if (auto budget = check_value_budgets(state, *value); !budget) return fail(std::move(budget.error()));
    // A typed parameter converts what it receives, in a class's procedures as in a module's.
    auto coerced = coerce_to_declared_type(state, std::move(*value), declared_type);
    if (!coerced) return fail(std::move(coerced.error()));
    return BoundArgument(std::move(*coerced));
  }
  const ExprNode& n = code.expr(arg);
  // Starts as a failure that a matching form below replaces; a form that no branch recognises ends
  // with this message.
  Result<ObjectRef> object = fail(kMsgObjectParameterForm);
  if (n.kind == ExprKind::Name) {
    // ActiveSheet, ThisWorkbook, Me, Nothing and object variables; a sheet's code name and Me's
    // fields otherwise.
    if (auto found = object_of_expression(state, code, arg)) {
      object = std::move(*found);
    } else {
      object = lookup_object_var_or_member(state, resolve_symbol(state.program.symbols, code, n.name()));
    }
  } else if (n.kind == ExprKind::Call &&
             state.run.vars.object_arrays.contains(resolve_symbol(state.program.symbols, code, n.name()))) {
    // A Call whose name is not an object array, such as Range("A1:A3"), skips this branch and
    // reaches the last one.
    object = get_object_array_element(state, code, resolve_symbol(state.program.symbols, code, n.name()),
                                      code.expr_list(n.args()));
  } else if (n.kind == ExprKind::MemberRead) {
    object = member_read_object(state, code, n);
  } else if (n.kind == ExprKind::CellsRead) {
    // Cells(r, c) passed for an object parameter is the cell, a Range of the active sheet.
    auto row = eval_cell_index(state, code, n.row(), "row");
    if (!row) return fail(std::move(row.error()));
    auto col = eval_cell_index(state, code, n.col(), "col");
    if (!col) return fail(std::move(col.error()));
    // Both corners are the same cell: Cells(2, 3) gives the rectangle 2, 3, 2, 3. The active sheet
    // is the one at the time of binding.
    object = ObjectRef(RangeRef{state.workbook.active_sheet, {CellRect{*row, *col, *row, *col}}});
  } else if (auto found = object_of_expression(state, code, arg)) {
    // Range("A1:A3"), Worksheets("Data"), r.Offset(1, 0): the object the expression stands for.
    object = std::move(*found);
  }
  // The branches above leave their failures in object, and they are returned together here, before
  // the type check reads it.
  if (!object) return fail(std::move(object.error()));
  if (declared_type && !object_matches_type(state, *object, *declared_type)) {
    return fail(fmt::format("Object argument requires '{}'", *declared_type));
  }
  return BoundArgument(std::move(*object));
}

Result<BoundArgument> bind_omitted_argument(VmState& state, const ModuleCode& callee, ExprId default_value,
                                            std::optional<std::string_view> declared_type) {
  // The default is bound with the callee's code, where its id belongs, and gets the same
  // conversion or type check as a written argument.
  if (default_value != kNoExpr) return bind_arguments(state, callee, default_value, declared_type);
  // Object types must leave before the conversion below, which works on values.
  if (is_object_type_name(state, declared_type)) return BoundArgument(ObjectRef(NothingRef{}));
  auto value = coerce_to_declared_type(state, Value::empty(), declared_type);
  if (!value) return fail(std::move(value.error()));
  return BoundArgument(std::move(*value));
}

// No declared type counts as Variant. So Optional x is missing when left out, while Optional x = 5
// and Optional x As Long are not.
bool omitted_argument_is_missing(ExprId default_value, std::optional<std::string_view> declared_type) {
  return default_value == kNoExpr && (!declared_type || ascii_iequals(*declared_type, "variant"));
}

Result<ObjectRef> get_object_array_element(VmState& state, const ModuleCode& code, Symbol name,
                                           std::span<const ExprId> subscripts) {
  auto indexes = eval_subscripts(state, code, subscripts);
  if (!indexes) return fail(std::move(indexes.error()));
  // Looked up after the subscripts are evaluated, so no iterator is held across an evaluation that
  // might change the map. A failing subscript is thus reported before an unknown array name.
  auto it = state.run.vars.object_arrays.find(name);
  if (it == state.run.vars.object_arrays.end()) {
    return fail(fmt::format("'{}' is not an object array", symbol_name(state, name)));
  }
  auto flat = flat_index_for_subscripts(it->second.bounds, *indexes);
  if (!flat) return fail(std::move(flat.error()));
  // Guards the element access apart from the bounds: with three stored elements, only positions 0
  // to 2 pass.
  if (*flat >= it->second.elements.size()) return fail(kMsgSubscriptOutOfRange);
  // Returned by value, so assigning to the result does not change the array's slot.
  return it->second.elements[*flat];
}

// The position is printed as given, so the caller must pass the number the user should read.
std::string msg_missing_required_argument(uint64_t position, std::string_view procedure) {
  return fmt::format("argument {} of '{}': {}", position, procedure, kMsgArgumentNotOptional);
}

// Names the parameter instead of its position. The member comes first in the signature but second
// in the text.
std::string msg_class_function_missing_argument(std::string_view member, std::string_view parameter) {
  return fmt::format("argument '{}' of '{}': {}", parameter, member, kMsgArgumentNotOptional);
}

// Keeps the inner message whole at the end: 1, "Foo" and "bad value" give "argument 1 of 'Foo':
// bad value".
std::string msg_argument_coercion(uint64_t position, std::string_view procedure, std::string_view message) {
  return fmt::format("argument {} of '{}': {}", position, procedure, message);
}

std::string msg_arity(std::string_view procedure, uint64_t required, uint64_t given) {
  return fmt::format("'{}' expects {} argument(s), got {}", procedure, required, given);
}

// For 'Foo' with 2 required and 1 given, the text is "'Foo' expects at least 2 argument(s), got
// 1".
std::string msg_arity_at_least(std::string_view procedure, uint64_t required, uint64_t given) {
  return fmt::format("'{}' expects at least {} argument(s), got {}", procedure, required, given);
}

// Judges by the form of the node alone and evaluates nothing. The id must belong to a real node,
// since it is looked up without a test for kNoExpr or kOmittedArgument.
bool is_workbook_object_argument(const ModuleCode& code, ExprId arg) {
  const ExprNode& n = code.expr(arg);
  if (n.kind == ExprKind::CellsRead || n.kind == ExprKind::ObjectMember) return true;
  if (n.kind != ExprKind::Call) return false;
  const std::string_view name = code.text(n.name());
  // An exact comparison, unlike the case-blind match of parameter names; a call of another name is
  // not taken for a workbook object.
  return name == kRangeCall || name == kSheetObjectCall;
}

std::string msg_byref_object_argument(uint64_t position, std::string_view procedure) {
  return fmt::format("ByRef object argument {} of '{}' must be an object variable", position, procedure);
}

}  // namespace vorpane
