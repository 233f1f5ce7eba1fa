// Builtins that inspect values, names and the call they run in: IsEmpty, IsError, IsNull, IsNumeric,
// IsObject, IsMissing, TypeName and VarType. IsMissing looks at the argument expression itself and
// never evaluates it; IsObject neither calls a Function nor reads a name, but reads an element of a
// Collection or a Dictionary and the object forms (Range("A1"), ActiveSheet) to tell what they are;
// TypeName looks at the expression first, for the object forms.
#include "vm/objects/builtin_families.h"

#include "types/coercion.h"
#include "types/unicode.h"
#include "vm/engine/expr_eval.h"
#include "vm/engine/module_code.h"
#include "vm/engine/number_kinds.h"
#include "vm/engine/vba_conversions.h"
#include "vm/engine/variables.h"
#include "vm/objects/builtin_args.h"
#include "vm/objects/collection_items.h"
#include "vm/objects/object_expr_eval.h"
#include "vm/procedures/class_instances.h"
#include "vm/procedures/object_types.h"
#include "vm/vm_state.h"

#include <algorithm>
#include <array>
#include <optional>

namespace vorpane {
namespace {

constexpr char kMsgIsMissingArity[] = "IsMissing requires 1 argument";
constexpr char kMsgIsMissingName[] = "IsMissing requires a parameter variable";
constexpr char kMsgIsObjectArity[] = "IsObject requires 1 argument";
constexpr char kMsgTypeNameArity[] = "TypeName requires 1 argument";
constexpr char kMsgVarTypeArity[] = "VarType requires 1 argument";

// True when the bare name is among the parameters of the innermost call whose argument was omitted
// (and whose default was used).
Result<Value> builtin_is_missing(VmState& state, BuiltinCall& call) {
  if (call.args.exprs.size() != 1) return fail(kMsgIsMissingArity);
  const ModuleCode& code = *call.args.code;
  const ExprNode& arg = code.expr(call.args.exprs.front());
  if (arg.kind != ExprKind::Name) return fail(kMsgIsMissingName);
  if (state.run.call_stack.empty()) return Value::boolean(false);
  const Symbol name = resolve_symbol(state.program.symbols, code, arg.name());
  const auto& omitted = state.run.call_stack.back().omitted;
  return Value::boolean(std::find(omitted.begin(), omitted.end(), name) != omitted.end());
}

bool returns_object(const VmState& state, Symbol name) {
  auto it = state.program.functions.find(name);
  if (it == state.program.functions.end()) return false;
  const FunctionProcedure* function = it->second->function;
  return function != nullptr && function->return_type && is_object_type_name(state, *function->return_type);
}

// Range(..), Worksheets(..), Sheets(..), ActiveSheet, ActiveWorkbook, ThisWorkbook, Me, Nothing
// where the name is none of the program's own.
bool names_global_object(const VmState& state, Symbol name) {
  static constexpr std::array<std::string_view, 7> kGlobalObjects = {
      kRangeCall, kSheetObjectCall, "activesheet", "activeworkbook", "thisworkbook", "me", "nothing"};
  const std::string_view text = symbol_name(state, name);
  if (std::find(kGlobalObjects.begin(), kGlobalObjects.end(), text) == kGlobalObjects.end()) return false;
  return !state.program.functions.contains(name) && state.run.vars.locals.find(name) == nullptr &&
         lookup_module_value(state, name) == nullptr;
}

// From the expression alone: a call of an object-returning Function or of an object array (the call
// is not made), a name bound to an object (Nothing too) or to an object field of Me.
Result<Value> builtin_is_object(VmState& state, BuiltinCall& call) {
  if (call.args.exprs.size() != 1) return fail(kMsgIsObjectArity);
  const ModuleCode& code = *call.args.code;
  const ExprNode& arg = code.expr(call.args.exprs.front());
  // c(i), c.Item(i), d(key): an element of a Collection or Dictionary, which may hold an object.
  // The element is read (its index evaluated) to tell, as VBA reads it.
  if (reads_collection_element(state, code, arg)) {
    auto item = collection_item(state, code, call.args.exprs.front());
    if (!item) return fail(std::move(item.error()));
    return Value::boolean(std::holds_alternative<ObjectRef>(*item));
  }
  if (arg.kind == ExprKind::Call) {
    const Symbol name = resolve_symbol(state.program.symbols, code, arg.name());
    if (returns_object(state, name) || state.run.vars.object_arrays.contains(name)) return Value::boolean(true);
    if (!names_global_object(state, name)) return Value::boolean(false);
  }
  // Cells(r, c) and ws.Cells(r, c) are Ranges; Cells(r, c).Value their values.
  if (arg.kind == ExprKind::CellsRead || arg.kind == ExprKind::SheetCellsRead) {
    return Value::boolean(arg.direction == 0);
  }
  if (arg.kind != ExprKind::Name) {
    // Range("A1"), ActiveSheet, Worksheets(1), Nothing, Me: the object forms, read as VBA reads the
    // argument (a sheet that does not exist fails); any other expression is a value.
    auto object = object_of_expression(state, code, call.args.exprs.front());
    if (object && !*object) return fail(std::move(object->error()));
    return Value::boolean(object.has_value());
  }
  const Symbol name = resolve_symbol(state.program.symbols, code, arg.name());
  if (lookup_object_var(state, name)) return Value::boolean(true);
  if (names_global_object(state, name)) {
    auto object = object_of_expression(state, code, call.args.exprs.front());
    if (object && !*object) return fail(std::move(object->error()));
    return Value::boolean(object.has_value());
  }
  if (!state.run.me_stack.empty() && instance_has_object_field(state, name, state.run.me_stack.back())) {
    return Value::boolean(true);
  }
  // A Function named without parentheses, as its call name() is.
  return Value::boolean(state.run.vars.locals.find(name) == nullptr && lookup_module_value(state, name) == nullptr &&
                        returns_object(state, name));
}

Result<Value> builtin_is_empty(VmState&, BuiltinCall& call) {
  return Value::boolean(call.values.empty() || call.values.front().is_empty());
}

// A cell showing an error (#N/A, #DIV/0!): the one test such a value passes without a type
// mismatch.
Result<Value> builtin_is_error(VmState&, BuiltinCall& call) {
  return Value::boolean(!call.values.empty() && call.values.front().is_error());
}

Result<Value> builtin_is_null(VmState&, BuiltinCall& call) {
  return Value::boolean(!call.values.empty() && call.values.front().is_null());
}

// Numbers, Booleans and Empty; a text that converts to a number (vba_text_to_number, the rule of
// every conversion).
Result<Value> builtin_is_numeric(VmState&, BuiltinCall& call) {
  if (call.values.empty()) return Value::boolean(false);
  const Value& v = call.values.front();
  if (v.is_integer() || v.is_float() || v.is_empty() || v.is_boolean()) return Value::boolean(true);
  if (!v.is_str()) return Value::boolean(false);
  return Value::boolean(vba_text_to_number(v.as_str()).has_value());
}

struct NumberType {
  std::string_view name;
  int64_t var_type;
};

// The type a number was made as (its kind); nothing for a Plain number, which its tag names.
std::optional<NumberType> number_type(const Value& v) {
  if (!v.is_integer() && !v.is_float()) return std::nullopt;
  switch (v.number_kind() & kKindMask) {
    case kKindByte: return NumberType{"Byte", 17};
    case kKindInteger: return NumberType{"Integer", 2};
    case kKindLong: return NumberType{"Long", 3};
    case kKindLongLong: return NumberType{"LongLong", 20};
    case kKindSingle: return NumberType{"Single", 4};
    case kKindDouble: return NumberType{"Double", 5};
    case kKindDecimal: return NumberType{"Decimal", 14};
    case kKindCurrency: return NumberType{"Currency", 6};
    default: return std::nullopt;
  }
}

// The element type of an array variable declared with one (Dim a(3) As Long): TypeName gives
// "Long()" and VarType vbArray + vbLong for it. Nothing for any other argument; an undeclared or
// Variant array is "Variant()", as its value names it.
std::optional<ScalarType> declared_array_element(const VmState& state, const ModuleCode& code, const ExprNode& arg) {
  if (arg.kind != ExprKind::Name) return std::nullopt;
  const Symbol name = code.symbol(arg.name());
  if (name == kNoSymbol) return std::nullopt;
  const DeclaredType declared = state.run.vars.locals.find(name) != nullptr ? state.run.vars.locals.declared(name)
                                                                             : module_declared_type(state, name);
  if (!declared.of_elements()) return std::nullopt;
  return declared.scalar;
}

// By ScalarType: the element's name and VarType.
constexpr std::array<std::string_view, kScalarTypeCount> kElementNames = {
    "Variant", "Byte", "Integer", "Long", "LongLong", "Single", "Double", "Decimal", "Currency", "Date", "String", "Boolean"};
constexpr std::array<int64_t, kScalarTypeCount> kElementVarTypes = {12, 17, 2, 3, 20, 4, 5, 14, 6, 7, 8, 11};
constexpr int64_t kVbArray = 8192;

// An object form names the object's class (the object is not read as a value); any other
// argument names the type of its value.
Result<Value> builtin_type_name(VmState& state, BuiltinCall& call) {
  if (call.args.exprs.size() != 1) return fail(kMsgTypeNameArity);
  const ModuleCode& code = *call.args.code;
  const ExprId arg = call.args.exprs.front();
  if (auto object = object_of_expression(state, code, arg)) {
    if (!*object) return fail(std::move(object->error()));
    return Value::str(object_type_name(state, **object));
  }
  // coll(1), coll.Item(1): the element, object or value.
  if (code.expr(arg).kind == ExprKind::Call || reads_collection_element(state, code, code.expr(arg))) {
    auto item = collection_item(state, code, arg);
    if (!item) return fail(std::move(item.error()));
    if (const auto* held = std::get_if<ObjectRef>(&*item)) return Value::str(object_type_name(state, *held));
    const Value& element = std::get<Value>(*item);
    if (auto number = number_type(element)) return Value::str(number->name);
    return Value::str(vba_type_name(element.tag()));
  }
  auto value = vm_eval_expr(state, code, arg);
  if (!value) return value;
  // Cells(r, c) and ws.Cells(r, c) are Range objects; the value was read above only to fail where
  // the cell cannot be. Cells(r, c).Value is the value.
  if (const ExprNode& read = code.expr(arg);
      (read.kind == ExprKind::CellsRead || read.kind == ExprKind::SheetCellsRead) && read.direction == 0) {
    return Value::str("Range");
  }
  if (auto number = number_type(*value)) return Value::str(number->name);
  if (value->is_vba_array()) {
    if (auto element = declared_array_element(state, code, code.expr(arg))) {
      return Value::str(std::string(kElementNames[static_cast<size_t>(*element)]) + "()");
    }
  }
  return Value::str(vba_type_name(value->tag()));
}

// By tag number: Integer, Float, Str, Boolean, Date, Error, Empty, Null, Array, VbaArray, Record.
constexpr std::array<int64_t, 11> kVarTypes = {3, 5, 8, 11, 7, 10, 0, 1, 8204, 8204, 0};

// An object is vbObject (9), Nothing included, except a Range, which is the type of its value (its
// default member); any other argument the type of its value.
Result<Value> builtin_var_type(VmState& state, BuiltinCall& call) {
  if (call.args.exprs.empty()) return fail(kMsgVarTypeArity);
  const ModuleCode& code = *call.args.code;
  const ExprId arg = call.args.exprs.front();
  if (auto object = object_of_expression(state, code, arg)) {
    if (!*object) return fail(std::move(object->error()));
    if (!std::holds_alternative<RangeRef>(**object)) return Value::integer(9, kKindInteger);
  }
  auto value = vm_eval_expr(state, code, arg);
  if (!value) return value;
  if (auto number = number_type(*value)) return Value::integer(number->var_type, kKindInteger);
  if (value->is_vba_array()) {
    if (auto element = declared_array_element(state, code, code.expr(arg))) {
      return Value::integer(kVbArray + kElementVarTypes[static_cast<size_t>(*element)], kKindInteger);
    }
  }
  return Value::integer(kVarTypes[static_cast<size_t>(value->tag())], kKindInteger);
}

constexpr std::array<BuiltinEntry, 8> kInspection = {{
    {"ismissing", builtin_is_missing},
    {"isobject", builtin_is_object, true},
    {"isempty", builtin_is_empty},
    {"iserror", builtin_is_error},
    {"isnull", builtin_is_null},
    {"isnumeric", builtin_is_numeric},
    {"typename", builtin_type_name, true},
    {"vartype", builtin_var_type, true},
}};

// IsMissing of a name of a procedure whose call left no argument out, over the name's value: False.
Result<Value> is_missing_of_given(VmState&, BuiltinCall& call) {
  if (call.values.size() != 1) return fail(kMsgIsMissingArity);
  return Value::boolean(false);
}

constexpr std::array<BuiltinEntry, 1> kMissingOfGiven = {{
    {"ismissing", is_missing_of_given},
}};

}  // namespace

std::span<const BuiltinEntry> inspection_builtins() { return kInspection; }

std::span<const BuiltinEntry> missing_of_given_builtins() { return kMissingOfGiven; }

}  // namespace vorpane
