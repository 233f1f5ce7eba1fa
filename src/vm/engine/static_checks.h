// The checks a program passes before its first statement runs: the pre-run resolution checks
// (labels, procedures, functions, argument counts) and, with Option Explicit, the declarations
// of the names it uses. A failure names the offending statement's span.
#pragma once

#include "vm/engine/source_span.h"
#include "workbook/sheet_key.h"

#include <expected>
#include <string>

namespace vorpane {

struct VmState;
class ModuleCode;
struct Procedure;

struct StaticCheckFailure {
  std::string message;
  SourceSpan span;
};

using StaticCheckResult = std::expected<void, StaticCheckFailure>;

// Labels of GoTo and On Error GoTo, procedures of Call statements, functions of call expressions
// and argument counts of calls of the module's own Subs and Functions. Failures: "On Error GoTo:
// label '{}' not found", "GoTo: label '{}' not found", "'{}': Sub or Function not defined", "'{}' expects {}
// argument(s), got {}", and for an unknown function the builtin probe's message (else "Unknown VBA
// function: '{}'"). The first failure ends the check. No effect on the state.
StaticCheckResult vba_static_check(VmState& state, const ModuleCode& code);
// The same, with the Sub and Function names of a project's other standard modules, which are
// accepted without counting their arguments.
StaticCheckResult vba_static_check(VmState& state, const ModuleCode& code, const TextSet& other_module_procedures);

// Under Option Explicit (only then; otherwise success at once): every variable a procedure assigns
// or reads must be declared in it (parameters, its own name, Dim, Static, ReDim and Const anywhere
// in its body), at module level, as a field of its class (or be Me), or be a procedure, constant or
// Enum of the module, a name of the project's other modules (`other_module_names`: their
// procedures, variables, constants and Enums), a class, a sheet's code name, a builtin, one of
// Excel's global objects or a keyword value. "'{}': Variable not defined". No effect on the state.
StaticCheckResult check_option_explicit(VmState& state, const ModuleCode& code);
StaticCheckResult check_option_explicit(VmState& state, const ModuleCode& code, const TextSet& other_module_names);

// The names a procedure uses that neither it (parameters, its own name, Dim, Static, ReDim, Const)
// nor its module (variables, constants, Enums, class fields, the module's name) declares and that
// VBA does not define (builtins, Excel's global objects, keyword values): without Option Explicit,
// its implicit variables. Procedure names of the module are among them when read as plain names.
// Added to `out`; with `module_named`, the names of its module's variables, constants and class
// fields the procedure uses without declaring its own of that name are added there.
void collect_implicit_variables(const ModuleCode& code, const Procedure& proc, TextSet& out,
                                TextSet* module_named = nullptr);

// What every run checks before its first statement: the resolution checks and, under Option
// Explicit, the declarations; of two failures the one earlier in the module's text.
StaticCheckResult check_before_run(VmState& state, const ModuleCode& code, const TextSet& other_module_procedures,
                                   const TextSet& other_module_names);

}  // namespace vorpane
