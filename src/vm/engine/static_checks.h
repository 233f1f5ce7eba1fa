// The checks a program passes before its first statement runs: the pre-run resolution checks
// (labels, procedures, functions, argument counts) and, under strict resolution with Option
// Explicit, the Option Explicit check instead. A failure names the offending statement's span.
#pragma once

#include "vm/engine/source_span.h"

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

StaticCheckResult vba_static_check(VmState& state, const ModuleCode& code);
StaticCheckResult check_option_explicit(VmState& state, const ModuleCode& code);

}  // namespace vorpane
