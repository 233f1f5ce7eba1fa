// Running one macro against a workbook file under strict sheet and workbook resolution, and
// gathering what the run left into a Diagnosis.
#pragma once

#include "diagnose/diagnosis.h"
#include "parser/module.h"
#include "types/result.h"

#include <string>
#include <string_view>

namespace vorpane {

struct VmState;

// A fresh state with strict resolution (everything else as new_vm_state makes it), the workbook
// opened into it, the macro run, and the outcome collected. Fails only when the workbook cannot
// be opened, with the loader's message; a failing macro is the content of the Diagnosis.
Result<Diagnosis> diagnose_run(VbaModule module, std::string_view macro_name, const std::string& workbook_path);

// The Diagnosis of a finished run: the failure message, root cause and spans when `run` failed,
// and in both cases the hidden-cells observation of the clipboard's range, the logs, the trace,
// the argument failure and the Err evidence, all moved out of the state.
Diagnosis collect_diagnosis(VmState& state, const Result<void>& run);

}  // namespace vorpane
