// Loading a VBA project of several modules into a VM and running its entry Sub: the multi-module
// counterpart of run_macro_in_vm.
#pragma once

#include "parser/module.h"
#include "types/result.h"

#include <string_view>
#include <vector>

namespace vorpane {

struct VmState;

// Refuses a Sub or Function declared in two standard modules and a Type declared twice in one
// module before changing anything else; then resets the run state, sets up each module in order
// (variables, constants, its class or its procedures, its Types), checks Implements, runs the
// static checks of every module (the Option Explicit check under strict resolution and Option
// Explicit), and runs the entry Sub ("Module.Proc" or a bare name; "Sub '{}' not found"), which is
// classified and followed by the reachability sweep. Module names are lower-cased on loading.
Result<void> load_vba_project(VmState& state, std::vector<VbaModule> modules, std::string_view entry);

}  // namespace vorpane
