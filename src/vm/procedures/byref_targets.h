// Deciding at a call site which arguments a by-reference parameter aliases, and the binding texts
// that name those targets. A target T is "l:" + name (a local variable) or "m:" + module + ":" +
// name (a module-level variable; an empty module part is the key without a module). The forms:
//   a plain variable          the variable name as written
//   an array element          "__vorpane_byref_array__" T "|" subscripts
//   a record field (path)     "__vorpane_byref_record__" T "|" field.field
//   a field of a record-array element  "__vorpane_byref_record_array__" T "|" subscripts "|" field
//   a Property of an instance "__vorpane_byref_property__" identity "|" property
// Subscripts are signed decimal integers joined by ",". Any text that does not decode as one of
// the marked forms names a plain variable.
#pragma once

#include "parser/module.h"
#include "types/result.h"
#include "vm/engine/symbols.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {

struct VmState;
class ModuleCode;

inline constexpr std::string_view kByRefArrayPrefix = "__vorpane_byref_array__";
inline constexpr std::string_view kByRefRecordPrefix = "__vorpane_byref_record__";
inline constexpr std::string_view kByRefRecordArrayPrefix = "__vorpane_byref_record_array__";
inline constexpr std::string_view kByRefPropertyPrefix = "__vorpane_byref_property__";

// The variable a plain binding names; kNoSymbol for every marked form.
Symbol plain_byref_target(SymbolTable& symbols, std::string_view binding);

// A name that gives a value with nothing to write back: a Const of the running procedure, or a
// name that is no variable of the running scope but a constant of the module, a built-in one or a
// Function named without parentheses (P GetTotal passes what GetTotal returns).
bool byref_names_value(VmState& state, const ModuleCode& code, TextRef ref);

// No binding (passed by value), a binding text, or a failure. A variable, a record field, a
// record-array field, a Property of an instance or an element of an array variable is bound when
// the parameter is passed by reference; anything else given to an explicit ByRef parameter fails
// with "ByRef argument {} of '{}' must be a scalar variable, record field, or array element".
Result<std::optional<std::string>> setup_call_parameters(VmState& state, const ModuleCode& code, ParamKind kind,
                                                         ExprId arg, std::string_view procedure,
                                                         uint64_t position);
// The same decision with the message "ByRef argument {} of '{}' must be a scalar variable or array
// element".
Result<std::optional<std::string>> check_byref_argument(VmState& state, const ModuleCode& code, ParamKind kind,
                                                        ExprId arg, std::string_view procedure, uint64_t position);

// Passed by reference unless declared ByVal, Optional ByVal or ParamArray.
bool binds_by_reference(ParamKind kind);

// The target a by-reference argument binds on the object-argument call paths: the variable a bare
// name names, or the element a call of an array variable names (subscripts evaluated); none for
// any other expression.
Result<std::optional<std::string>> variable_or_element_target(VmState& state, const ModuleCode& code,
                                                              const ExprNode& arg);

// The binding of an array element: subscripts evaluated, the array found among the locals and
// then the module-level variables ("'{}' is not an array").
Result<std::string> prepare_byref_parameter(VmState& state, const ModuleCode& code, Symbol name,
                                            std::span<const ExprId> subscripts);

// The binding of a member argument (name.member, name.a.b, name(i).field): a Property of an
// instance, a record field, or a field of a record-array element ("'{}' is not a record", "'{}' is
// not a record array").
Result<std::string> bind_byref_targets(VmState& state, const ModuleCode& code, ExprId arg);

// An array-element binding decoded; nothing for every other text.
struct ByRefArrayMarker {
  bool local = false;
  std::string module;  // "m:" targets; empty for the key without a module
  std::string name;
  std::vector<int64_t> subscripts;
};
std::optional<ByRefArrayMarker> parse_byref_marker_name(std::string_view binding);

// The failure texts of the two binding decisions.
std::string msg_byref_argument(uint64_t position, std::string_view procedure);          // record field form
std::string msg_byref_scalar_argument(uint64_t position, std::string_view procedure);   // reduced form

// "+12", "-3", "7": a signed decimal subscript; nothing for anything else or an overflow.
std::optional<int64_t> parse_byref_subscript(std::string_view text);
// Subscripts joined by ","; nothing when any piece does not parse.
std::optional<std::vector<int64_t>> parse_byref_subscripts(std::string_view text);

}  // namespace vorpane
