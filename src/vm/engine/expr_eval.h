// The expression evaluator: one node of a module's syntax tree to a Value. A tree walk that
// dispatches on the node's kind, evaluates children left to right and stops at the first failure.
// Names resolve through the variable store (locals, module variables, constants, object variables,
// Me's fields) and then the built-in names; calls resolve to object default members, Functions,
// array elements and builtins, in that order.
#pragma once

#include "parser/stmt.h"
#include "types/result.h"
#include "types/value.h"
#include "vm/engine/number_kinds.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vorpane {

struct VmState;
class ModuleCode;

// `id` is a node of `code`'s module.
Result<Value> vm_eval_expr(VmState& state, const ModuleCode& code, ExprId id);

// The element of an array value (a VBA array or a flat Array) at the subscripts, evaluated here;
// `name` names the array in a failure. Type mismatch for a value that is no array.
Result<Value> array_element_value(VmState& state, const ModuleCode& code, const Value& base, std::string_view name,
                                  std::span<const ExprId> subscripts);

// The same, writing the value into `out` (true) or the failure message into `error` (false): the
// form the statement executor uses on its hot paths.
bool vm_eval_into(VmState& state, const ModuleCode& code, ExprId id, Value& out, std::string& error);

// Yes: the Integer an expression gives (and its number kind) when it is an Integer literal, a local
// holding an Integer, or +, - or * over those nested up to two levels deep, wherever the result is
// exact. Overflow: such an expression over declared operands leaves its type's range (vm_eval_into
// then fails with "Overflow"). No (nothing evaluated, nothing changed) for anything else. Never
// fails and runs no code: the shortcut of loop arithmetic, which then falls back on vm_eval_into.
enum class FastInteger : uint8_t { No, Yes, Overflow };
// Sixteen bytes, so that it comes back in two registers: the loop's store reads it at once, and a
// round trip through memory would sit on every iteration's path.
struct FastIntegerResult {
  int64_t value = 0;
  uint8_t kind = 0;
  FastInteger outcome = FastInteger::No;
};
FastIntegerResult eval_integer_fast(const VmState& state, const ModuleCode& code, ExprId id);

// vm_eval_into for an expression whose eval_integer_fast the caller has already asked, and which
// gave `integer` (No or Overflow): the shortcut is not tried a second time.
bool vm_eval_into_after(VmState& state, const ModuleCode& code, ExprId id, FastInteger integer, Value& out,
                        std::string& error);

// The number an expression gives, as a double, when it is a number literal, a local holding a
// number, or +, - or * over those nested up to two levels deep; false (nothing evaluated) for
// anything else. VBA defines these operators in doubles, and a whole intermediate result made an
// Integer reads back as the same double, so the tree is evaluated in doubles throughout; the
// integral-or-float rule applied to the result gives what the operators give node by node. Never
// fails and runs no code.
bool eval_number_fast(const VmState& state, const ModuleCode& code, ExprId id, double& out);

// Each expression in order; the first failure ends the walk.
Result<std::vector<Value>> eval_args(VmState& state, const ModuleCode& code, std::span<const ExprId> args);

// Each expression as a number truncated toward zero and saturated to 64 bits (NaN 0).
Result<std::vector<int64_t>> eval_subscripts(VmState& state, const ModuleCode& code, std::span<const ExprId> exprs);
// A subscript's value as the subscript it gives: the nearest whole number, halves to even.
Result<int64_t> subscript_of_value(const Value& v);
// An array bound's value as the bound it gives: a subscript, within a Long (else an overflow).
Result<int64_t> array_bound_of_value(const Value& v);

// Per dimension the lower bound (the running module's Option Base when absent), then the upper,
// converted as subscripts; lower <= upper is not checked here.
Result<std::vector<ArrayBound>> eval_array_bounds(VmState& state, const ModuleCode& code,
                                                  std::span<const DimBound> bounds);

// Evaluates each argument (a named one's value; an omitted one is passed over) for its failures and
// its calls' effects alone: the arguments and values of a statement that only changes the screen.
Result<void> eval_for_effects(VmState& state, const ModuleCode& code, std::span<const ExprId> args);

// -x of the integer `v`, which counts in arithmetic as `operand` (a declared one overflows past its
// range, a Variant one widens).
Result<Value> negate_integer_operand(IntegerOperand operand, const Value& v);
// Not of a value: a Boolean's negation, Null for Null, else the bitwise complement of its number
// rounded to an integer (a Byte stays a Byte, an Integer or Empty an Integer, any other a Long).
Result<Value> not_value(const Value& v);

// The truth of the expression's value (vba_value_is_truthy).
Result<bool> eval_truthy(VmState& state, const ModuleCode& code, ExprId id);
// eval_truthy without its first shortcut, for a caller that has tried integer_comparison itself
// (integer_shortcuts.h): the value evaluated, then its truth.
Result<bool> eval_truthy_of_value(VmState& state, const ModuleCode& code, ExprId id);

// Reading a bare name as a value: variables, constants, object variables (a Range gives its
// value), Me's fields, built-in names; "Undefined variable: '{}'" otherwise.
Result<Value> eval_name(VmState& state, const ModuleCode& code, TextRef name);

}  // namespace vorpane
