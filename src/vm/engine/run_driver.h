// Running one entry Sub of one parsed module inside a VM: every single-module run ends here (the
// Python run methods, event dispatch, the diagnosis).
#pragma once

#include "parser/module.h"
#include "types/result.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace vorpane {

struct VmState;

// Resets the per-run state, installs the module (variables, constants, procedures or its class,
// Types), runs the load-time checks, looks the entry Sub up by the lower-cased macro name
// ("Sub '{}' not found" with the name as given), calls it, classifies a failure and sweeps
// unreachable instances. The workbook, variables, objects, budgets and settings carry over from
// earlier runs (the host clears the procedure-level variables before a run of its own); the entry
// Sub works in the local maps themselves and leaves its variables there. A run started while
// another is in progress (an event handler) leaves the outer run's call frames, per-call stacks,
// variables, pending exit and GoTo, and running-module options as it found them.
Result<void> run_macro_in_vm(VmState& state, std::shared_ptr<const ParsedModule> module, std::string_view macro_name);

// The deadline `timeout_ms` from now on the monotonic clock (none without a timeout); a timeout
// beyond the clock's range never expires.
std::optional<std::chrono::steady_clock::time_point> deadline_after(std::optional<uint64_t> timeout_ms);

// run_macro_in_vm under a deadline of `timeout_ms` from now on the monotonic clock (none: no
// deadline); the deadline is cleared again when the run ends. For the outermost run of a call from
// the host; a run started inside another keeps the outer run's deadline.
Result<void> run_macro_with_timeout(VmState& state, std::shared_ptr<const ParsedModule> module,
                                    std::string_view macro_name, std::optional<uint64_t> timeout_ms);

}  // namespace vorpane
