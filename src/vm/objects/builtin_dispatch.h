// The one entry of the VBA builtin functions (Len, Mid, CInt, Now, ...) and of WorksheetFunction
// members. Builtins are grouped in families, each a table of (lower-case name, implementation)
// registered in builtin_families.cpp; the dispatcher only looks names up.
#pragma once

#include "parser/expr.h"
#include "types/result.h"
#include "types/value.h"

#include <absl/container/inlined_vector.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {

struct VmState;
class ModuleCode;

// The argument expressions of a call as the parser produced them, with the code they belong to.
struct BuiltinArgs {
  const ModuleCode* code = nullptr;  // null only when there are no expressions
  std::span<const ExprId> exprs;
};

// The evaluated arguments of one call; the common counts fit without a heap allocation.
using BuiltinValues = absl::InlinedVector<Value, 4>;

// What a builtin receives: its name, its argument expressions and their values (evaluated left to
// right before the builtin runs, unless its entry asks to see the expressions first).
struct BuiltinCall {
  std::string_view name;
  BuiltinArgs args;
  BuiltinValues values;
};

using BuiltinFn = Result<Value> (*)(VmState& state, BuiltinCall& call);

struct BuiltinEntry {
  std::string_view name;  // lower case
  BuiltinFn fn;
  // Runs before any argument is evaluated (IsObject and the object-array forms look at the
  // expressions only); `call.values` is then empty.
  bool inspects_expressions = false;
};

// "Unknown VBA function: '{}'"
std::string msg_unknown_vba_function(std::string_view name);
// A function of VBA's own library, built or not.
bool is_vba_library_function(std::string_view name);
// The failure of a call to a name that is neither a procedure nor a built function: "Unknown VBA
// function" for one of VBA's library that is not built, else "'{}': Sub or Function not defined".
std::string msg_function_not_found(std::string_view name);
// "WorksheetFunction.{} is not implemented"
std::string msg_worksheet_function_not_implemented(std::string_view member);

// Evaluates the arguments left to right (the first failure is the result, even for an unknown
// name), then runs the builtin of that lower-case name; a "wsf_" name is a WorksheetFunction member.
Result<Value> vba_call_builtin(VmState& state, std::string_view name, BuiltinArgs args);
// The same with no argument expressions (the bare names Now, Date and Time, and the probes).
Result<Value> vba_call_builtin_without_args(VmState& state, std::string_view name);

// The builtin of that lower-case name that a call over its argument values alone runs as
// vba_call_builtin runs it: one that looks at no argument expression, reads nothing of the run but
// its budgets, compare mode and Option Base, and changes nothing (Len, Mid, Replace, Round, CStr,
// Format, IIf, Split, Join, Array, ...), LBound and UBound over the array's value (which the
// caller gives only for a value that is no array of objects), and IsMissing of a bare name (which
// the caller gives only where no argument was left out). Null for any other name: one that reads
// its expressions (TypeName, IsArray), the clock or the sheet.
const BuiltinEntry* value_builtin(std::string_view name);
// `entry`, a value_builtin, over `values`, charged to the work meter as vba_call_builtin charges it.
Result<Value> call_value_builtin(VmState& state, const BuiltinEntry& entry, std::string_view name,
                                 BuiltinValues values);
// Whether the builtin's integer result counts as a declared one in arithmetic (CInt(x) * 1000
// overflows as an Integer does), as a typed Function's does: the integer conversions.
bool builtin_result_declared(std::string_view name);

// Calls the name with no arguments on a fresh VM: the dispatcher's failure message, or nothing when
// it produced a value.
std::optional<std::string> probe_vba_builtin(std::string_view name);
// False when the probe's message begins "Unknown VBA function: '" or ends "is not implemented".
bool is_vba_builtin(std::string_view name);

}  // namespace vorpane
