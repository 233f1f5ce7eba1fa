// Argument binding: the actual arguments written at a call site (expressions of the caller's
// module) turned into what each declared parameter receives. Named arguments are sorted into
// parameter order, omitted Optional arguments are marked for their defaults, and one argument is
// evaluated as a value or, for a parameter of an object type, as an object.
#pragma once

#include "parser/module.h"
#include "types/object_ref.h"
#include "types/result.h"
#include "types/value.h"
#include "vm/engine/module_code.h"
#include "vm/engine/variables.h"
#include "vm/procedures/named_call_slots.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {

struct VmState;
class ModuleCode;

// The matched list marks an empty slot of an Optional parameter with kOmittedArgument (what an
// Expr::OmittedArg written at the call means); a written OmittedArg node keeps its id. Asked of
// every argument of every call: inline.
inline bool is_omitted_argument(const ModuleCode& code, ExprId id) {
  return id == kOmittedArgument || code.expr(id).kind == ExprKind::OmittedArg;
}

// The arguments in parameter order. Without named arguments: a copy of the list as written.
// Fails with "named arguments cannot be combined with ParamArray yet", "unknown named argument
// '{}'", "duplicate named argument '{}'", "positional argument cannot follow a named argument",
// "too many positional arguments" or "argument '{}': Argument not optional".
Result<std::vector<ExprId>> match_named_arguments(const ModuleCode& code, const Procedure& proc,
                                                  std::span<const ExprId> args);

// match_named_arguments, then padded with omitted arguments for the trailing Optional parameters;
// fails "too many arguments: expected at most {}, got {}" or "missing argument '{}'".
Result<std::vector<ExprId>> bind_optional_arguments(const ModuleCode& code, const Procedure& proc,
                                                    std::span<const ExprId> args);

// One argument for one parameter: a value (evaluated, checked against the value budgets, then
// converted to the declared type) for a parameter without an object type, otherwise an object from a variable, an object-array
// element or an item of a Collection or class instance ("Object parameter requires an object
// variable or object item"), checked against the declared type ("Object argument requires '{}'").
Result<BoundArgument> bind_arguments(VmState& state, const ModuleCode& code, ExprId arg,
                                     std::optional<std::string_view> declared_type);

// What an Optional parameter left out of the call receives: its declared default (an expression of
// the callee's module, bound as bind_arguments does), or without one Nothing for an object type and
// otherwise Empty converted to the declared type (0 for a Long, "" for a String).
Result<BoundArgument> bind_omitted_argument(VmState& state, const ModuleCode& callee, ExprId default_value,
                                            std::optional<std::string_view> declared_type);
// IsMissing is True for a left-out Optional only when it has no default and is a Variant.
bool omitted_argument_is_missing(ExprId default_value, std::optional<std::string_view> declared_type);

// The object stored at the subscripts of an object array: "'{}' is not an object array", "Subscript
// out of range", or the subscripts' evaluation failure.
Result<ObjectRef> get_object_array_element(VmState& state, const ModuleCode& code, Symbol name,
                                           std::span<const ExprId> subscripts);

// The parameter counts a call is checked against: the parameters without Optional or ParamArray,
// and whether a ParamArray collects the rest.
struct ParameterCounts {
  uint64_t required = 0;
  uint64_t total = 0;
  bool has_param_array = false;
};
ParameterCounts parameter_counts(const Procedure& proc);
inline bool is_optional_kind(ParamKind kind) { return kind == ParamKind::Optional || kind == ParamKind::OptionalByVal; }

// How the written arguments of a call are passed: as the parameters declare, or all by value (a
// call statement without Call whose one argument stands in parentheses, which make it a value).
enum class ArgumentPassing : uint8_t { AsDeclared, ByValue };
// The passing mode a parameter takes in the binding decision: under ByValue a by-reference kind
// becomes its by-value counterpart (Plain and ByRef ByVal, Optional OptionalByVal).
inline ParamKind passing_kind(ParamKind declared, ArgumentPassing passing) {
  if (passing == ArgumentPassing::AsDeclared) return declared;
  switch (declared) {
    case ParamKind::Plain:
    case ParamKind::ByRef:
      return ParamKind::ByVal;
    case ParamKind::Optional:
      return ParamKind::OptionalByVal;
    default:
      return declared;
  }
}

// --- Failure texts of the call paths
std::string msg_missing_required_argument(uint64_t position, std::string_view procedure);
std::string msg_class_function_missing_argument(std::string_view member, std::string_view parameter);
std::string msg_argument_coercion(uint64_t position, std::string_view procedure, std::string_view message);
std::string msg_arity(std::string_view procedure, uint64_t required, uint64_t given);
std::string msg_arity_at_least(std::string_view procedure, uint64_t required, uint64_t given);
std::string msg_byref_object_argument(uint64_t position, std::string_view procedure);
// Range("A1:A3"), Cells(r, c), Worksheets(x) and member chains (r.Offset(1, 0)): an argument that
// stands for an object of the workbook, passed as that same object whether ByRef or ByVal.
bool is_workbook_object_argument(const ModuleCode& code, ExprId arg);

}  // namespace vorpane
