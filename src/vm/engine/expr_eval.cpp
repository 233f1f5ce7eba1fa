#include "vm/engine/expr_eval.h"

#include "parser/object_model_expr.h"

#include "types/ascii.h"
#include "types/stack_guard.h"
#include "types/vba_array.h"
#include "vm/engine/binary_rules.h"
#include "vm/engine/builtin_constants.h"
#include "vm/engine/collection_keys.h"
#include "vm/engine/copy_paste_stmts.h"
#include "vm/engine/declared_types.h"
#include "vm/engine/failure_records.h"
#include "vm/engine/integer_shortcuts.h"
#include "vm/engine/kind_table.h"
#include "vm/engine/member_expr_eval.h"
#include "vm/engine/module_code.h"
#include "vm/engine/number_kinds.h"
#include "vm/engine/sheet_expr_eval.h"
#include "vm/engine/variables.h"
#include "vm/engine/vba_conversions.h"
#include "vm/engine/vba_messages.h"
#include "vm/engine/vba_number_rules.h"
#include "vm/engine/vba_operators.h"
#include "vm/objects/array_checks.h"
#include "vm/objects/builtin_dispatch.h"
#include "vm/objects/collection_items.h"
#include "vm/objects/collection_tables.h"
#include "vm/objects/index_args.h"
#include "vm/objects/implicit_objects.h"
#include "vm/objects/object_expr_eval.h"
#include "vm/objects/range_addressing.h"
#include "vm/objects/range_values.h"
#include "vm/objects/workbook_refs.h"
#include "vm/procedures/argument_plan.h"
#include "vm/procedures/class_calls.h"
#include "vm/procedures/class_instances.h"
#include "vm/procedures/function_call_site.h"
#include "vm/procedures/function_calls.h"
#include "vm/procedures/object_types.h"
#include "vm/vm_state.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

namespace vorpane {

namespace {

std::optional<uint64_t> me_instance(const VmState& state) {
  if (state.run.me_stack.empty()) return std::nullopt;
  return state.run.me_stack.back();
}

IntegerOperand operand_of(const VmState& state, const ModuleCode& code, const ExprNode& n, const Value& v);

// Whether an operand is read from a Variant: a variable (or an element of an array) declared
// without a type. A Const, a literal, a typed variable and a call are not.
bool variant_variable_operand(const VmState& state, const ModuleCode& code, const ExprNode& n) {
  if (n.kind != ExprKind::Name && n.kind != ExprKind::Call) return false;
  const Symbol s = code.symbol(n.name());
  if (s == kNoSymbol || state.program.functions.contains(s)) return false;
  DeclaredType d;
  if (state.run.vars.locals.find(s, d) == nullptr) {
    if (lookup_module_value(state, s) == nullptr) return false;
    d = module_declared_type(state, s);
  }
  return d.scalar == ScalarType::None && !d.constant;
}

// The Variant rule of a number compared with a text (variant_number_text_order), for the operands
// of `n`.
bool variant_number_text_compare(const VmState& state, const ModuleCode& code, const ExprNode& n,
                                 const Value& left, const Value& right, Value& out) {
  return variant_number_text_order(
      n.op, left, right,
      [&] {
        return variant_variable_operand(state, code, code.expr(n.lhs())) &&
               variant_variable_operand(state, code, code.expr(n.rhs()));
      },
      out);
}

}  // namespace

// -x of an integer keeps x's kind and what it is: a declared operand (a literal, a typed variable)
// overflows past its range (-i with i the Integer -32768), a Variant one widens (v = CInt(-32768):
// -v is the Long 32768) and stays a Variant for the arithmetic it goes on to (-v * 1000 widens
// too). A Byte has no negatives: its negation is an Integer.
Result<Value> negate_integer_operand(IntegerOperand operand, const Value& v) {
  if (operand.rank == kKindByte) operand = integer_operand(kKindInteger | (operand.variant ? kKindVariant : 0), operand.variant);
  const int64_t r = static_cast<int64_t>(0u - static_cast<uint64_t>(v.as_integer()));
  if (v.as_integer() == std::numeric_limits<int64_t>::min()) return fail(kMsgOverflow);
  IntegerOperand result;
  if (integer_result(operand, operand, r, result) == IntegerKindOutcome::Overflow) return fail(kMsgOverflow);
  return Value::integer(r, result.kind);
}

Result<Value> not_value(const Value& v) {
  if (v.is_boolean()) return Value::boolean(!v.as_boolean());
  if (v.is_null()) return Value::null();
  auto index = vba_index_arg(v);
  if (!index) return fail(std::move(index.error()));
  // Not keeps a Byte a Byte (Not 5 as a Byte is 250) and an Integer (or Empty) an Integer; every
  // other operand gives a Long.
  const uint8_t kind = operand_kind(v);
  if (kind == kKindByte) return Value::integer(~*index & 0xFF, kKindByte);
  return Value::integer(~*index, kind == kKindInteger ? kKindInteger : kKindLong);
}

namespace {

Result<Value> negate_integer(VmState& state, const ModuleCode& code, const ExprNode& operand_node, const Value& v) {
  return negate_integer_operand(operand_of(state, code, operand_node, v), v);
}

Result<Value> eval_neg(VmState& state, const ModuleCode& code, const ExprNode& n) {
  auto v = vm_eval_expr(state, code, n.operand());
  if (!v) return v;
  switch (v->tag()) {
    case ValueTag::Integer:
      return negate_integer(state, code, code.expr(n.operand()), *v);
    case ValueTag::Float:
      return Value::number(-v->as_float(), v->number_kind());
    case ValueTag::Null:
      return Value::null();
    case ValueTag::Str:
      // A numeric text negates as the number it reads as (-"5" is -5); any other text is a
      // type mismatch, as in arithmetic.
      if (auto number = vba_text_to_number(v->as_str())) return with_number_kind(vba_number_result(-*number), kKindDouble);
      return fail(kMsgTypeMismatch);
    case ValueTag::Boolean:
      return Value::integer(v->as_boolean() ? 1 : 0, kKindInteger);
    case ValueTag::Empty:
      return Value::integer(0, kKindInteger);
    default:
      return fail(msg_unary_minus(value_display(*v)));
  }
}

Result<Value> eval_not(VmState& state, const ModuleCode& code, const ExprNode& n) {
  auto v = vm_eval_expr(state, code, n.operand());
  if (!v) return v;
  return not_value(*v);
}

Result<Value> eval_binary(VmState& state, const ModuleCode& code, const ExprNode& n) {
  auto left = vm_eval_expr(state, code, n.lhs());
  if (!left) return left;
  auto right = vm_eval_expr(state, code, n.rhs());
  if (!right) return right;
  if (Value mixed; variant_number_text_compare(state, code, n, *left, *right, mixed)) return mixed;
  return vba_binary_op(n.op, std::move(*left), std::move(*right), state.run.compare_mode);
}

// The element of a VbaArray at the subscripts, or the recorded failure.
Result<Value> vba_array_read(VmState& state, std::string_view name, const VbaArray& array,
                             std::span<const int64_t> subscripts) {
  auto index = flat_index_for_subscripts(array.bounds, subscripts);
  if (index && *index < array.elements.size()) return array.elements[*index];
  auto checked = check_array_subscripts(state, name, subscripts, array.bounds);
  return fail(checked ? std::string(kMsgSubscriptOutOfRange) : std::move(checked.error()));
}

// Rule 7: a local that holds an array. Nothing when the local holds anything else.
std::optional<Result<Value>> read_local_array(VmState& state, const ModuleCode& code, Symbol name,
                                              std::span<const ExprId> args) {
  const Value* local = state.run.vars.locals.find(name);
  if (local == nullptr) return std::nullopt;
  const std::string_view text = symbol_name(state, name);
  if (local->is_array()) {
    if (args.empty()) return fail(msg_array_requires_index(text));
    auto index_value = vm_eval_expr(state, code, args.front());
    if (!index_value) return fail(std::move(index_value.error()));
    auto number = vba_value_to_number(*index_value);
    if (!number) return fail(std::move(number.error()));
    const int64_t index = vba_round_to_int(*number);
    // Evaluating the index may have run code that changed the local.
    local = state.run.vars.locals.find(name);
    const size_t length = local != nullptr && local->is_array() ? local->as_array().size() : 0;
    if (index >= 0 && static_cast<uint64_t>(index) < length) return local->as_array()[static_cast<size_t>(index)];
    return fail(record_subscript_failure(state, text, index, 0, static_cast<int64_t>(length)));
  }
  if (local->is_vba_array()) {
    auto subscripts = eval_subscripts(state, code, args);
    if (!subscripts) return fail(std::move(subscripts.error()));
    local = state.run.vars.locals.find(name);
    if (local == nullptr || !local->is_vba_array()) return fail(msg_not_an_array(text));
    const Value held = *local;  // the read may record failure details; keep the array alive
    return vba_array_read(state, text, held.as_vba_array(), *subscripts);
  }
  return std::nullopt;
}

// F(x)(i): the array a call gives, indexed as a variable holding it would be; the item of the
// object it gives (F()(1) of a Collection, F()("k") of a Dictionary: their default member Item);
// indexing anything else is a type mismatch.
// c(1), d(k) on a Collection or Dictionary variable, read once as what the element holds (an
// object or a value), for a further index to apply to: c(1)(2), d(k)(1). Nothing for any other
// expression.
std::optional<Result<CollectionItem>> keyed_element(VmState& state, const ModuleCode& code, const ExprNode& base) {
  if (base.kind != ExprKind::Call || base.args().count != 1) return std::nullopt;
  const ObjectRef* object = find_object_var(state, resolve_symbol(state.program.symbols, code, base.name()));
  if (object == nullptr) return std::nullopt;
  const auto* collection = std::get_if<CollectionRef>(object);
  const auto* dictionary = std::get_if<DictionaryRef>(object);
  if (collection == nullptr && dictionary == nullptr) return std::nullopt;
  const uint64_t id = collection != nullptr ? collection->id : dictionary->id;
  auto key = vm_eval_expr(state, code, code.expr_list(base.args()).front());
  if (!key) return Result<CollectionItem>(fail(std::move(key.error())));
  if (collection != nullptr) return collection_element(state, id, *key);
  if (auto it = state.run.objects.dictionaries.find(id); it != state.run.objects.dictionaries.end()) {
    auto typed = dictionary_key_of_value(*key, it->second.compare_mode);
    if (!typed) return Result<CollectionItem>(fail(kMsgInvalidProcedureCall));
    if (auto at = dictionary_find(it->second, *typed)) return Result<CollectionItem>(it->second.entry(*at).item);
  }
  auto added = dictionary_item(state, id, *key);  // a missing key is added, Empty, as d(k) adds it
  if (!added) return Result<CollectionItem>(fail(std::move(added.error())));
  return Result<CollectionItem>(CollectionItem(std::move(*added)));
}

Result<Value> eval_index(VmState& state, const ModuleCode& code, const ExprNode& n) {
  const ExprNode& base_node = code.expr(n.base());
  Result<Value> base = Value::empty();
  if (auto element = keyed_element(state, code, base_node)) {
    if (!*element) return fail(std::move(element->error()));
    if (auto* held = std::get_if<ObjectRef>(&**element)) {
      if (std::holds_alternative<NothingRef>(*held)) return fail(kMsgObjectNotSet);
      const ObjectRef object = std::move(*held);
      return object_item_value(state, code, object, code.expr_list(n.subscripts()));
    }
    base = std::move(std::get<Value>(**element));
  } else if (auto object = object_of_expression(state, code, n.base())) {
    if (!*object) return fail(std::move(object->error()));
    const ObjectRef held = std::move(**object);
    return object_item_value(state, code, held, code.expr_list(n.subscripts()));
  } else {
    base = vm_eval_expr(state, code, n.base());
    if (!base) return base;
  }
  const std::string_view name = base_node.kind == ExprKind::Call ? code.text(base_node.name()) : std::string_view();
  return array_element_value(state, code, *base, name, code.expr_list(n.subscripts()));
}

Result<Value> eval_workbook_name(VmState& state, const ModuleCode& code, std::span<const ExprId> args) {
  const auto& file_name = state.workbook.workbook_file_name;
  if (!args.empty()) {
    auto which = vm_eval_expr(state, code, args.front());
    if (!which) return which;
    if (!is_loaded_workbook_ref(state, *which)) return fail(msg_workbook_not_found(vba_value_to_text(*which)));
  }
  return Value::str(file_name ? std::string_view(*file_name) : std::string_view());
}

// F(i) with F a Function of no parameters: F is called, and the list indexes its result (the
// default member of an object, the elements of an array), as F()(i) does.
[[gnu::noinline]] Result<Value> indexed_function_result(VmState& state, const ModuleCode& code, const ProcEntry& function,
                                                        std::span<const ExprId> args) {
  const FunctionProcedure* declared = function.function;
  if (declared != nullptr && declared->return_type &&
      is_object_type_name(state, std::string_view(*declared->return_type))) {
    auto object = call_function_for_object(state, function, code, {});
    if (!object) return fail(std::move(object.error()));
    const ObjectRef held = std::move(*object);
    return object_item_value(state, code, held, args);
  }
  auto result = call_function_for_value(state, function, code, {});
  if (!result) return result;
  return array_element_value(state, code, *result, symbol_name(state, function.name), args);
}

Result<Value> eval_call(VmState& state, const ModuleCode& code, const ExprNode& n) {
  const std::span<const ExprId> args = code.expr_list(n.args());
  // A site that called a module Function before calls it again along its plan, without the
  // lookups below, while nothing that comes first claims the name.
  if (!args.empty()) {
    if (const ArgumentPlan* plan = state.run.argument_plans.find(args.data());
        plan != nullptr && plan->function_call && plan->caller == &code) {
      // Held by reference: a table replaced during the call keeps the entry (retired_procedures).
      const ProcEntry& function = *plan->callee;
      if (function.name == resolve_symbol(state.program.symbols, code, n.name()) &&
          call_reaches_module_function(state, function.name)) {
        return call_function_for_value(state, function, code, args, ArgumentPassing::AsDeclared, plan);
      }
    }
  }
  const std::string_view text = code.text(n.name());

  // Hidden workbook, sheet and application reads, recognised by name before anything else: their
  // names begin with two underscores, which no VBA identifier can.
  if (text.size() > 2 && text[0] == '_' && text[1] == '_') {
    if (text.starts_with(kWorksheetCallPrefix)) {
      if (args.empty()) return fail(kMsgWorksheetPropertyTarget);
      return worksheet_property_get(state, code, args.front(), text.substr(kWorksheetCallPrefix.size()));
    }
    if (text == kWorksheetsCountCall) return Value::integer(static_cast<int64_t>(state.workbook.sheet_order.size()));
    if (text == kWorkbookNameCall) return eval_workbook_name(state, code, args);
    if (text == kSheetObjectCall) return fail(msg_object_without_value("Worksheet"));
    if (text.starts_with(kApplicationPropertyCallPrefix)) {
      return application_property_get(state, text.substr(kApplicationPropertyCallPrefix.size()));
    }
  }

  const Symbol name = resolve_symbol(state.program.symbols, code, n.name());

  // Default members of object variables.
  if (const ObjectRef* object = find_object_var(state, name)) {
    if (const auto* range = std::get_if<RangeRef>(object)) {
      const RangeRef held = *range;
      auto item = range_item(state, code, held, args);
      if (!item) return fail(std::move(item.error()));
      return range_value_read(state, *item);
    }
    if (const auto* c = std::get_if<CollectionRef>(object)) {
      const uint64_t id = c->id;
      if (args.size() != 1) return fail(msg_collection_item_arity(text));
      auto index = vm_eval_expr(state, code, args.front());
      if (!index) return index;
      return require_object_for_set(state, id, *index);
    }
    if (const auto* d = std::get_if<DictionaryRef>(object)) {
      const uint64_t id = d->id;
      if (args.size() != 1) return fail(msg_dictionary_item_arity(text));
      auto key = vm_eval_expr(state, code, args.front());
      if (!key) return key;
      return dictionary_item(state, id, *key);
    }
  }
  if (auto me = me_instance(state); me && class_has_function(state, *me, name)) {
    return call_class_function_for_value(state, *me, name, code, args, std::nullopt);
  }
  if (auto it = state.program.functions.find(name); it != state.program.functions.end()) {
    // Held by reference: a table replaced during the call keeps the entry (retired_procedures).
    const ProcEntry& function = *it->second;
    if (!args.empty() && function.params.empty()) return indexed_function_result(state, code, function, args);
    if (auto object_value = object_function_value(state, code, function, args)) return std::move(*object_value);
    if (function.object_params != ProcEntry::ObjectParams::None) return call_function_for_value(state, function, code, args);
    auto result = call_function_for_value(state, function, code, args);
    mark_function_call_site(state, code, function, args);
    return result;
  }
  if (auto local = read_local_array(state, code, name, args)) return std::move(*local);
  if (lookup_module_value(state, name) != nullptr) {
    auto subscripts = eval_subscripts(state, code, args);
    if (!subscripts) return fail(std::move(subscripts.error()));
    const Value* held = lookup_module_value(state, name);
    if (held == nullptr || !held->is_vba_array()) return fail(msg_not_an_array(text));
    const Value array = *held;
    return vba_array_read(state, text, array.as_vba_array(), *subscripts);
  }
  return vba_call_builtin(state, text, BuiltinArgs{&code, args});
}

}  // namespace

// The element of an array value at the subscripts; `name` names the array in a failure.
Result<Value> array_element_value(VmState& state, const ModuleCode& code, const Value& base, std::string_view name,
                            std::span<const ExprId> subscript_exprs) {
  auto subscripts = eval_subscripts(state, code, subscript_exprs);
  if (!subscripts) return fail(std::move(subscripts.error()));
  if (base.is_vba_array()) return vba_array_read(state, name, base.as_vba_array(), *subscripts);
  if (!base.is_array()) return fail(kMsgTypeMismatch);
  const std::vector<Value>& items = base.as_array();
  const int64_t index = subscripts->empty() ? -1 : subscripts->front();
  if (subscripts->size() == 1 && index >= 0 && static_cast<uint64_t>(index) < items.size()) {
    return items[static_cast<size_t>(index)];
  }
  return fail(record_subscript_failure(state, name, index, 0, static_cast<int64_t>(items.size())));
}

Result<void> eval_for_effects(VmState& state, const ModuleCode& code, std::span<const ExprId> args) {
  for (ExprId id : args) {
    if (id == kNoExpr) continue;
    const ExprNode& node = code.expr(id);
    if (node.kind == ExprKind::OmittedArg) continue;
    const ExprId operand = node.kind == ExprKind::NamedArg ? node.value() : id;
    if (auto value = vm_eval_expr(state, code, operand); !value) return fail(std::move(value.error()));
  }
  return {};
}

Result<Value> eval_name(VmState& state, const ModuleCode& code, TextRef name_ref) {
  const Symbol name = resolve_symbol(state.program.symbols, code, name_ref);
  if (const Value* v = state.run.vars.locals.find(name)) return *v;
  if (const Value* v = lookup_module_value(state, name)) return *v;
  if (const Value* v = lookup_module_constant(state, name)) return *v;
  if (const ObjectRef* object = find_object_var(state, name)) {
    // Only a Range has a value; any other object is passed over.
    if (const auto* range = std::get_if<RangeRef>(object)) return range_value_read(state, *range);
  }
  if (auto me = me_instance(state); me && instance_class_has_field(state, *me, name)) {
    return get_instance_value_field(state, *me, name).value_or(Value::empty());
  }
  const std::string_view text = symbol_name(state, name);
  if (auto builtin = builtin_name_value(state, text)) return std::move(*builtin);
  // A Function (or Property Get) reading its own name before it has given it a value: its result
  // so far, Empty (F = F & x). A typed Function's result starts as its type's default instead.
  if (!state.run.call_stack.empty()) {
    const CallFrame& frame = state.run.call_stack.back();
    if (frame.ends_with == PendingExit::Function && frame.procedure == text) return Value::empty();
  }
  // A Function named without parentheses is called, as name() would call it (x = GetTotal).
  if (auto me = me_instance(state); me && class_has_function(state, *me, name)) {
    return call_class_function_for_value(state, *me, name, code, {}, std::nullopt);
  }
  if (auto it = state.program.functions.find(name); it != state.program.functions.end()) {
    const ProcEntry& function = *it->second;  // by reference, as in eval_call
    if (auto object_value = object_function_value(state, code, function, {})) return std::move(*object_value);
    return call_function_for_value(state, function, code, {});
  }
  // A function of VBA's library that is not built, named without parentheses (x = Rnd, x = Erl).
  if (is_vba_library_function(text)) return fail(msg_unknown_vba_function(text));
  return fail(msg_undefined_variable(text));
}

namespace {

using ExprHandler = Result<Value> (*)(VmState& state, const ModuleCode& code, const ExprNode& n);

// The evaluator of each expression kind, indexed by the kind. A kind without its evaluator here
// fails the build (the check below the table), never a run.
using ExprTable = KindTable<ExprKind, ExprHandler, kExprKindCount>;

constexpr ExprTable make_expr_table() {
  ExprTable t;
  auto set = [&](ExprKind k, ExprHandler h) { t.set(k, h); };
  set(ExprKind::IntLiteral, [](VmState&, const ModuleCode&, const ExprNode& n) -> Result<Value> {
    return Value::integer(n.int_value(), literal_kind(n.int_value(), n.literal_suffix()));
  });
  set(ExprKind::FloatLiteral, [](VmState&, const ModuleCode&, const ExprNode& n) -> Result<Value> {
    return Value::number(n.float_value(), n.literal_suffix());
  });
  set(ExprKind::StrLiteral, [](VmState&, const ModuleCode& code, const ExprNode& n) -> Result<Value> {
    return Value::str(code.text(n.text()));
  });
  set(ExprKind::DateLiteral,
      [](VmState&, const ModuleCode&, const ExprNode& n) -> Result<Value> { return date_of_serial(n.float_value()); });
  set(ExprKind::BoolLiteral,
      [](VmState&, const ModuleCode&, const ExprNode& n) -> Result<Value> { return Value::boolean(n.bool_value()); });
  set(ExprKind::Name, [](VmState& state, const ModuleCode& code, const ExprNode& n) -> Result<Value> {
    return eval_name(state, code, n.name());
  });
  set(ExprKind::NamedArg, [](VmState&, const ModuleCode& code, const ExprNode& n) -> Result<Value> {
    return fail(msg_named_arg_outside_call(code.text(n.name())));
  });
  set(ExprKind::OmittedArg,
      [](VmState&, const ModuleCode&, const ExprNode&) -> Result<Value> { return fail(kMsgOmittedArgOutsideCall); });
  set(ExprKind::Binary, eval_binary);
  set(ExprKind::Neg, eval_neg);
  set(ExprKind::Not, eval_not);
  set(ExprKind::Call, eval_call);
  set(ExprKind::Index, eval_index);
  set(ExprKind::ErrNumber,
      [](VmState& state, const ModuleCode&, const ExprNode&) -> Result<Value> { return Value::integer(state.run.err_number); });
  set(ExprKind::ErrDescription,
      [](VmState& state, const ModuleCode&, const ExprNode&) -> Result<Value> { return Value::str(state.run.err_description); });
  set(ExprKind::ErrSource,
      [](VmState& state, const ModuleCode&, const ExprNode&) -> Result<Value> { return Value::str(state.run.err_source); });
  set(ExprKind::ErrHelpFile,
      [](VmState& state, const ModuleCode&, const ExprNode&) -> Result<Value> { return Value::str(state.run.err_help_file); });
  set(ExprKind::ErrHelpContext, [](VmState& state, const ModuleCode&, const ExprNode&) -> Result<Value> {
    return Value::integer(state.run.err_help_context);
  });
  // Members of objects and of the With object.
  for (ExprKind k : {ExprKind::IsNothing, ExprKind::MemberRead, ExprKind::MethodCall, ExprKind::WithMember,
                     ExprKind::PropertyRead, ExprKind::MemberChain, ExprKind::IndexedField, ExprKind::ObjectMember}) {
    set(k, eval_member_expr);
  }
  // Worksheet and range reads.
  set(ExprKind::CellsRead, eval_cells_read);
  set(ExprKind::RangeRead, eval_range_read);
  set(ExprKind::RangeOffsetRead, eval_range_offset_read);
  set(ExprKind::CellsFind, eval_cells_find);
  set(ExprKind::SheetCellsRead, eval_sheet_cells_read);
  set(ExprKind::SheetRangeRead, eval_sheet_range_read);
  set(ExprKind::WorkbookSheetRef, eval_workbook_sheet_ref);
  set(ExprKind::RowsCount, eval_rows_count);
  set(ExprKind::ColumnsCount, eval_columns_count);
  set(ExprKind::CellsEnd, eval_cells_end);
  set(ExprKind::ActiveSheetName, eval_active_sheet_name);
  set(ExprKind::WorksheetVar, eval_worksheet_var);
  return t;
}

constexpr ExprTable kExprTable = make_expr_table();
constexpr const std::array<ExprHandler, kExprKindCount>& kExprHandlers = kExprTable.handlers;

static_assert(kExprTable.complete(), "every expression kind needs its evaluator in the table");

// Every kind, through its evaluator; the fast paths of vm_eval_into come first.
Result<Value> eval_node(VmState& state, const ModuleCode& code, const ExprNode& n) {
  return kExprHandlers[static_cast<size_t>(n.kind)](state, code, n);
}

bool deliver(Result<Value>&& r, Value& out, std::string& error) {
  if (!r) {
    error = std::move(r.error());
    return false;
  }
  out = std::move(*r);
  return true;
}

}  // namespace

namespace {

// The local a Name node reads, if it is bound.
[[gnu::always_inline]] inline const Value* bound_local(const VmState& state, const ModuleCode& code,
                                                       const ExprNode& n) {
  const Symbol s = code.symbol(n.name());
  return s == kNoSymbol ? nullptr : state.run.vars.locals.find(s);
}

// integer_leaf as the operand it is (IntegerOperand).
[[gnu::always_inline]] inline bool leaf_integer(const VmState& state, const ModuleCode& code, const ExprNode& n,
                                                int64_t& out, IntegerOperand& operand) {
  uint8_t kind = 0;
  bool variant = false;
  if (!integer_leaf(state, code, n, out, kind, variant)) return false;
  operand = integer_operand(kind, variant);
  return true;
}

[[gnu::always_inline]] inline FastInteger integer_kind(IntegerOperand a, IntegerOperand b, int64_t r,
                                                       IntegerOperand& out) {
  return integer_result(a, b, r, out) == IntegerKindOutcome::Fits ? FastInteger::Yes : FastInteger::Overflow;
}

// Two Integer leaves joined by +, - or * where the exact shortcut applies.
[[gnu::always_inline]] inline FastInteger binary_integer(const VmState& state, const ModuleCode& code,
                                                         const ExprNode& n, int64_t& out, IntegerOperand& operand) {
  int64_t a = 0;
  int64_t b = 0;
  IntegerOperand oa;
  IntegerOperand ob;
  if (!leaf_integer(state, code, code.expr(n.lhs()), a, oa) || !leaf_integer(state, code, code.expr(n.rhs()), b, ob) ||
      !vba_integer_arithmetic(n.op, a, b, out)) {
    return FastInteger::No;
  }
  return integer_kind(oa, ob, out, operand);
}

// An Integer leaf, or an exact +, - or * of two: the operands of most loop arithmetic.
[[gnu::always_inline]] inline FastInteger simple_integer(const VmState& state, const ModuleCode& code,
                                                         const ExprNode& n, int64_t& out, IntegerOperand& operand) {
  if (n.kind == ExprKind::Binary) return binary_integer(state, code, n, out, operand);
  return leaf_integer(state, code, n, out, operand) ? FastInteger::Yes : FastInteger::No;
}

// binary_integer_fast over the operands' kinds one operation at a time: every case.
[[gnu::noinline]] FastIntegerResult binary_integer_exact(const VmState& state, const ModuleCode& code,
                                                         const ExprNode& n) {
  int64_t a = 0;
  int64_t b = 0;
  IntegerOperand oa;
  IntegerOperand ob;
  if (const FastInteger l = simple_integer(state, code, code.expr(n.lhs()), a, oa); l != FastInteger::Yes) {
    return {0, 0, l};
  }
  if (const FastInteger r = simple_integer(state, code, code.expr(n.rhs()), b, ob); r != FastInteger::Yes) {
    return {0, 0, r};
  }
  int64_t out = 0;
  if (!vba_integer_arithmetic(n.op, a, b, out)) return {};
  IntegerOperand result;
  const FastInteger fits = integer_kind(oa, ob, out, result);
  return {out, result.kind, fits};
}

// The common case carries only each operand's mark: its kind with the Variant bit (kKindVariant)
// beside it, Plain read as a Long. The integer kinds and Double are numbered by their width, so
// the wider of two marks is the kind of the result, with no table to look up; a result past its
// kind's range (which overflows or widens) and a Single, Currency or Decimal among the operands
// (rank_holds turns those down) are left to binary_integer_exact. One byte per operand keeps the
// whole walk in registers.
enum class RankStep : uint8_t { No, Yes, Exact };

// The mark of an undeclared variable holding a number of kind k.
[[gnu::always_inline]] inline uint8_t variant_mark(uint8_t k) {
  return (k & kKindMask) == kKindPlain ? static_cast<uint8_t>(kKindLong | kKindVariant)
                                       : static_cast<uint8_t>(k | kKindVariant);
}

[[gnu::always_inline]] inline uint8_t wider_mark(uint8_t a, uint8_t b) {
  const uint8_t ra = a & kKindMask;
  const uint8_t rb = b & kKindMask;
  return static_cast<uint8_t>((ra > rb ? ra : rb) | ((a | b) & kKindVariant));
}

// integer_leaf as its mark.
[[gnu::always_inline]] inline bool leaf_rank(const VmState& state, const ModuleCode& code, const ExprNode& n,
                                             int64_t& out, uint8_t& mark) {
  uint8_t kind = 0;
  bool variant = false;
  if (!integer_leaf(state, code, n, out, kind, variant)) return false;
  mark = variant ? variant_mark(kind) : kind;
  return true;
}

[[gnu::always_inline]] inline RankStep simple_rank(const VmState& state, const ModuleCode& code, const ExprNode& n,
                                                   int64_t& out, uint8_t& mark) {
  if (n.kind != ExprKind::Binary) return leaf_rank(state, code, n, out, mark) ? RankStep::Yes : RankStep::No;
  int64_t a = 0;
  int64_t b = 0;
  uint8_t ma = 0;
  uint8_t mb = 0;
  if (!leaf_rank(state, code, code.expr(n.lhs()), a, ma) || !leaf_rank(state, code, code.expr(n.rhs()), b, mb) ||
      !vba_integer_arithmetic(n.op, a, b, out)) {
    return RankStep::No;
  }
  mark = wider_mark(ma, mb);
  return rank_holds(out, mark & kKindMask) ? RankStep::Yes : RankStep::Exact;
}

}  // namespace

// eval_integer_fast for a Binary node: kept apart so that the leaves and the nodes it turns down
// pay nothing for its registers.
[[gnu::noinline]] FastIntegerResult binary_integer_fast(const VmState& state, const ModuleCode& code,
                                                        const ExprNode& n) {
  if (!is_plus_minus_times(n.op)) return {};
  int64_t a = 0;
  int64_t b = 0;
  uint8_t ma = 0;
  uint8_t mb = 0;
  switch (simple_rank(state, code, code.expr(n.lhs()), a, ma)) {
    case RankStep::No:
      return {};
    case RankStep::Exact:
      return binary_integer_exact(state, code, n);
    case RankStep::Yes:
      break;
  }
  switch (simple_rank(state, code, code.expr(n.rhs()), b, mb)) {
    case RankStep::No:
      return {};
    case RankStep::Exact:
      return binary_integer_exact(state, code, n);
    case RankStep::Yes:
      break;
  }
  int64_t value = 0;
  if (!vba_integer_arithmetic(n.op, a, b, value)) return {};
  const uint8_t mark = wider_mark(ma, mb);
  const uint8_t rank = mark & kKindMask;
  if (!rank_holds(value, rank)) return binary_integer_exact(state, code, n);
  return {value, rank <= kRankLongLong ? mark : kKindDouble, FastInteger::Yes};
}

namespace {

// A literal or a bound local.
[[gnu::always_inline]] inline bool eval_leaf(const VmState& state, const ModuleCode& code, const ExprNode& n,
                                             Value& out) {
  if (n.kind == ExprKind::IntLiteral) {
    out = Value::integer(n.int_value(), literal_kind(n.int_value(), n.literal_suffix()));
    return true;
  }
  if (n.kind == ExprKind::Name) {
    if (const Value* v = bound_local(state, code, n)) {
      out = *v;
      return true;
    }
  }
  return false;
}

// A number literal or a local holding a number, as a double.
[[gnu::always_inline]] inline bool leaf_number(const VmState& state, const ModuleCode& code, const ExprNode& n,
                                               double& out) {
  if (n.kind == ExprKind::IntLiteral) {
    out = static_cast<double>(n.int_value());
    return true;
  }
  if (n.kind == ExprKind::FloatLiteral && (n.literal_suffix() == kKindPlain || n.literal_suffix() == kKindDouble)) {
    out = n.float_value();
    return true;
  }
  if (n.kind == ExprKind::Name) {
    const Value* v = bound_local(state, code, n);
    if (v != nullptr && v->is_integer()) {
      out = static_cast<double>(v->as_integer());
      return true;
    }
    // A Single or a Currency keeps its kind through the general path.
    if (v != nullptr && v->is_float() && ((v->number_kind() & kKindMask) == kKindPlain ||
                                          (v->number_kind() & kKindMask) == kKindDouble)) {
      out = v->as_float();
      return true;
    }
  }
  return false;
}

using NumberOperand = bool (*)(const VmState&, const ModuleCode&, const ExprNode&, double&);

// +, - or * of two operands each read by `Operand`.
template <NumberOperand Operand>
[[gnu::always_inline]] inline bool number_operation(const VmState& state, const ModuleCode& code, const ExprNode& n,
                                                    double& out) {
  double a = 0;
  double b = 0;
  if (n.kind != ExprKind::Binary || !is_plus_minus_times(n.op) || !Operand(state, code, code.expr(n.lhs()), a) ||
      !Operand(state, code, code.expr(n.rhs()), b)) {
    return false;
  }
  out = apply_plus_minus_times(n.op, a, b);
  return true;
}

// A number leaf, or +, - or * of two.
[[gnu::always_inline]] inline bool simple_number(const VmState& state, const ModuleCode& code, const ExprNode& n,
                                                 double& out) {
  return n.kind == ExprKind::Binary ? number_operation<leaf_number>(state, code, n, out)
                                    : leaf_number(state, code, n, out);
}

// +, - and * of two simple numbers.
[[gnu::always_inline]] inline bool binary_number(const VmState& state, const ModuleCode& code, const ExprNode& n,
                                                 double& out) {
  return number_operation<simple_number>(state, code, n, out);
}

// Whether a call gives a number of a declared type rather than a Variant: a Function declared
// with a numeric type, an element of an array declared with one, or the conversions CByte, CInt,
// CLng and CLngLng. Their Integers overflow in arithmetic where a Variant's widen
// (CInt(200) * CInt(200) is an overflow).
bool typed_call(const VmState& state, const ModuleCode& code, const ExprNode& n) {
  const Symbol s = code.symbol(n.name());
  if (s != kNoSymbol) {
    if (auto it = state.program.functions.find(s); it != state.program.functions.end()) {
      return it->second->result_type != ScalarType::None;
    }
    DeclaredType d;
    if (state.run.vars.locals.find(s, d) != nullptr) return d.of_elements();
    if (lookup_module_value(state, s) != nullptr) return module_declared_type(state, s).of_elements();
  }
  return builtin_result_declared(code.text(n.name()));
}

// The operand (IntegerOperand) a value brings to arithmetic: a literal its own kind; a variable
// declared with an integer type that type; the result of arithmetic over declared operands its
// kind; anything else (a Variant variable, a call) its value's kind as a Variant.
IntegerOperand operand_of(const VmState& state, const ModuleCode& code, const ExprNode& n, const Value& v) {
  const IntegerOperand variant = integer_operand(v.number_kind(), true);
  switch (n.kind) {
    case ExprKind::IntLiteral:
      return integer_operand(literal_kind(n.int_value(), n.literal_suffix()), false);
    case ExprKind::Name: {
      const Symbol s = code.symbol(n.name());
      if (s == kNoSymbol) return variant;
      DeclaredType d;
      if (state.run.vars.locals.find(s, d) == nullptr) d = module_declared_type(state, s);
      const uint8_t typed = d.of_variable() ? number_kind_of(d.scalar) : kKindPlain;
      return typed != kKindPlain && typed <= kKindLongLong ? integer_operand(typed, false) : variant;
    }
    case ExprKind::Binary:
    case ExprKind::Neg: {
      const uint8_t k = v.number_kind();  // the Variant mark is above the integer kinds
      return k >= kKindByte && k <= kKindLongLong ? integer_operand(k, false) : variant;
    }
    case ExprKind::Call: {
      const uint8_t k = v.number_kind();
      return k >= kKindByte && k <= kKindLongLong && typed_call(state, code, n) ? integer_operand(k, false) : variant;
    }
    default:
      return variant;
  }
}

// operand_of, with the common answer for a call's or an operation's result given in place: a value
// whose kind is no declared integer kind (a Variant's Integer carries the Variant mark) is a
// Variant operand whatever the node, with no look-up of the called name.
[[gnu::always_inline]] inline IntegerOperand operand_of_result(const VmState& state, const ModuleCode& code,
                                                               const ExprNode& n, const Value& v) {
  const uint8_t k = v.number_kind();
  const bool declared_kind = k >= kKindByte && k <= kKindLongLong;
  if (!declared_kind && (n.kind == ExprKind::Call || n.kind == ExprKind::Binary || n.kind == ExprKind::Neg)) {
    return integer_operand(k, true);
  }
  return operand_of(state, code, n, v);
}

// The general paths, kept out of line so that the hot path stays small.
[[gnu::noinline]] bool eval_general(VmState& state, const ModuleCode& code, const ExprNode& n, Value& out,
                                    std::string& error) {
  if (native_stack_low()) {
    error = kMsgNotEnoughStack;
    return false;
  }
  // A call, the commonest node that reaches here, skips the table.
  return deliver(n.kind == ExprKind::Call ? eval_call(state, code, n) : eval_node(state, code, n), out, error);
}

// An operand of the general binary path: a leaf read in place, a call (Fib(n - 1) + Fib(n - 2))
// made at once, since no shortcut of vm_eval_into takes one; anything else through vm_eval_into.
[[gnu::always_inline]] inline bool binary_operand(VmState& state, const ModuleCode& code, ExprId id, Value& out,
                                                  std::string& error) {
  const ExprNode& n = code.expr(id);
  if (eval_leaf(state, code, n, out)) return true;
  if (n.kind == ExprKind::Call) return deliver(eval_call(state, code, n), out, error);
  return vm_eval_into(state, code, id, out, error);
}

[[gnu::noinline]] bool binary_general(VmState& state, const ModuleCode& code, const ExprNode& n, Value& out,
                                      std::string& error) {
  if (native_stack_low()) {
    error = kMsgNotEnoughStack;
    return false;
  }
  Value left;
  Value right;
  if (!binary_operand(state, code, n.lhs(), left, error) || !binary_operand(state, code, n.rhs(), right, error)) {
    return false;
  }
  return apply_binary_rules(
      n.op, std::move(left), std::move(right), state.run.compare_mode,
      [&] { return operand_of_result(state, code, code.expr(n.lhs()), left); },
      [&] { return operand_of_result(state, code, code.expr(n.rhs()), right); },
      [&](Value& compared) { return variant_number_text_compare(state, code, n, left, right, compared); }, out, error);
}

}  // namespace

FastIntegerResult eval_integer_fast(const VmState& state, const ModuleCode& code, ExprId id) {
  return integer_fast(state, code, code.expr(id));
}

bool eval_number_fast(const VmState& state, const ModuleCode& code, ExprId id, double& out) {
  const ExprNode& n = code.expr(id);
  if (n.kind != ExprKind::Binary) return leaf_number(state, code, n, out);
  // Two integer leaves (d = 200 * 200) are computed as integers first, so that declared operands
  // overflow as they do anywhere else; deeper arithmetic stays in doubles.
  if (code.expr(n.lhs()).kind == ExprKind::Binary || code.expr(n.rhs()).kind == ExprKind::Binary) {
    return binary_number(state, code, n, out);
  }
  const FastIntegerResult exact = eval_integer_fast(state, code, id);
  switch (exact.outcome) {
    case FastInteger::Yes:
      out = static_cast<double>(exact.value);
      return true;
    case FastInteger::Overflow:
      return false;
    case FastInteger::No:
      break;
  }
  return binary_number(state, code, n, out);
}

// Integer arithmetic over literals and locals, and leaves, are answered here without building
// intermediate values; everything else goes through the general paths.
namespace {

// vm_eval_into past the integer shortcut, which gave `integer` (No or Overflow).
[[gnu::always_inline]] inline bool eval_into_past_integer(VmState& state, const ModuleCode& code, const ExprNode& n,
                                                          FastInteger integer, Value& out, std::string& error) {
  if (n.kind == ExprKind::Binary) {
    if (integer == FastInteger::No) {
      double x = 0;
      if (binary_number(state, code, n, x) && std::isfinite(x)) {
        // A floating operand made it a Double, whole or not.
        out = with_number_kind(vba_number_result(x), kKindDouble);
        return true;
      }
      if (bool holds = false; integer_comparison(state, code, n, holds)) {
        out = Value::boolean(holds);
        return true;
      }
    }
    return binary_general(state, code, n, out, error);
  }
  if (eval_leaf(state, code, n, out)) return true;
  return eval_general(state, code, n, out, error);
}

}  // namespace

bool vm_eval_into(VmState& state, const ModuleCode& code, ExprId id, Value& out, std::string& error) {
  const ExprNode& n = code.expr(id);
  const FastIntegerResult fast = integer_fast(state, code, n);
  if (fast.outcome == FastInteger::Yes) {
    out = Value::integer(fast.value, fast.kind);
    return true;
  }
  return eval_into_past_integer(state, code, n, fast.outcome, out, error);
}

bool vm_eval_into_after(VmState& state, const ModuleCode& code, ExprId id, FastInteger integer, Value& out,
                        std::string& error) {
  return eval_into_past_integer(state, code, code.expr(id), integer, out, error);
}

Result<Value> vm_eval_expr(VmState& state, const ModuleCode& code, ExprId id) {
  // An argument such as n - 1 is answered before any value or message is built.
  const ExprNode& n = code.expr(id);
  const FastIntegerResult fast = integer_fast(state, code, n);
  if (fast.outcome == FastInteger::Yes) return Value::integer(fast.value, fast.kind);
  Value out;
  std::string error;
  if (eval_into_past_integer(state, code, n, fast.outcome, out, error)) return out;
  return fail(std::move(error));
}


Result<std::vector<Value>> eval_args(VmState& state, const ModuleCode& code, std::span<const ExprId> args) {
  std::vector<Value> values;
  values.reserve(args.size());
  for (ExprId arg : args) {
    auto v = vm_eval_expr(state, code, arg);
    if (!v) return fail(std::move(v.error()));
    values.push_back(std::move(*v));
  }
  return values;
}

namespace {

Result<int64_t> eval_subscript(VmState& state, const ModuleCode& code, ExprId id) {
  auto v = vm_eval_expr(state, code, id);
  if (!v) return fail(std::move(v.error()));
  return subscript_of_value(*v);
}

}  // namespace

Result<int64_t> subscript_of_value(const Value& v) {
  auto number = vba_value_to_number(v);
  if (!number) return fail(std::move(number.error()));
  // A fractional subscript or bound goes to the nearest whole number, halves to even (a(2.5) is a(2)).
  return vba_round_to_int(*number);
}

Result<int64_t> array_bound_of_value(const Value& v) {
  auto bound = subscript_of_value(v);
  if (!bound) return bound;
  if (*bound < std::numeric_limits<int32_t>::min() || *bound > std::numeric_limits<int32_t>::max()) {
    return fail(kMsgOverflow);
  }
  return bound;
}

Result<std::vector<int64_t>> eval_subscripts(VmState& state, const ModuleCode& code, std::span<const ExprId> exprs) {
  std::vector<int64_t> subscripts;
  subscripts.reserve(exprs.size());
  for (ExprId e : exprs) {
    auto s = eval_subscript(state, code, e);
    if (!s) return fail(std::move(s.error()));
    subscripts.push_back(*s);
  }
  return subscripts;
}

namespace {

// An array bound is a Long: one outside its range overflows, as the conversion to Long does, so
// every bound reaches the element count and its budget as a Long.
Result<int64_t> eval_array_bound(VmState& state, const ModuleCode& code, ExprId id) {
  auto v = vm_eval_expr(state, code, id);
  if (!v) return fail(std::move(v.error()));
  return array_bound_of_value(*v);
}

}  // namespace

Result<std::vector<ArrayBound>> eval_array_bounds(VmState& state, const ModuleCode& code,
                                                  std::span<const DimBound> bounds) {
  std::vector<ArrayBound> out;
  out.reserve(bounds.size());
  for (const DimBound& b : bounds) {
    ArrayBound bound;
    if (b.lower == kNoExpr) {
      bound.lower = state.run.option_base;
    } else {
      auto lower = eval_array_bound(state, code, b.lower);
      if (!lower) return fail(std::move(lower.error()));
      bound.lower = *lower;
    }
    auto upper = eval_array_bound(state, code, b.upper);
    if (!upper) return fail(std::move(upper.error()));
    bound.upper = *upper;
    out.push_back(bound);
  }
  return out;
}

// Kept out of line, so that a loop's or an If's n < 2 sets up no value and no message.
[[gnu::noinline]] Result<bool> eval_truthy_of_value(VmState& state, const ModuleCode& code, ExprId id) {
  Value value;
  std::string error;
  if (!vm_eval_into(state, code, id, value, error)) return fail(std::move(error));
  return vba_condition_truth(value);
}

Result<bool> eval_truthy(VmState& state, const ModuleCode& code, ExprId id) { return condition_truth(state, code, id); }

}  // namespace vorpane
