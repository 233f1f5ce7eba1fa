// The checks a program passes before its first statement runs: the pre-run resolution checks
// (labels, procedures, functions, argument counts) and, under strict resolution with Option
// Explicit, the Option Explicit check instead. A failure names the offending statement's span.
#pragma once

#include "vm/engine/source_span.h"
#include "workbook/sheet_key.h"

#include <expected>
#include <string>

namespace vorpane {

struct VmState;
class ModuleCode;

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
// or reads must be declared in it (parameters, its own name, Dims anywhere in its body), at module
// level, as a field of its class (or be Me), or be a procedure of the module or of the project's
// other modules, a builtin, or one of the keyword values. "Variable '{}' used without declaration
// under Option Explicit". No effect on the state.
StaticCheckResult check_option_explicit(VmState& state, const ModuleCode& code);
StaticCheckResult check_option_explicit(VmState& state, const ModuleCode& code, const TextSet& other_module_procedures);

}  // namespace vorpane
