// The checks a program passes before its first statement runs: the pre-run resolution checks
// (labels, procedures, functions, argument counts) and, under strict resolution with Option
// Explicit, the Option Explicit check instead. A failure names the offending statement's span.
#pragma once

#include "vm/engine/source_span.h"
#include "vm/workbook/sheet_key.h"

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
// label '{}' not found", "GoTo: label '{}' not found", "Sub/Function '{}' not found", "'{}' expects {}
// argument(s), got {}", and for an unknown function the builtin probe's message (else "Unknown VBA
// function: '{}'"). The first failure ends the check. No effect on the state.
StaticCheckResult vba_static_check(VmState& state, const ModuleCode& code);
// The same, with the Sub and Function names of a project's other standard modules, which are
// accepted without counting their arguments.
StaticCheckResult vba_static_check(VmState& state, const ModuleCode& code, const TextSet& other_module_procedures);
StaticCheckResult check_option_explicit(VmState& state, const ModuleCode& code);

}  // namespace vorpane
