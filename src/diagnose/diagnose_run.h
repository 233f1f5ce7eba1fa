// Running one macro against a workbook file under strict sheet and workbook resolution, and
// gathering what the run left into a Diagnosis.
#pragma once

#include "diagnose/diagnosis.h"
#include "parser/module.h"
#include "reader/read_options.h"
#include "types/cancellation.h"
#include "types/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorpane {

struct VmState;

// What bounds a diagnosis besides the budgets of a new state: a deadline `timeout_ms` from the
// start (none: no deadline) and a cancellation flag (may be empty), both over the workbook's read
// and the run, as they bound a run of a Vm.
struct DiagnosisLimits {
  std::optional<uint64_t> timeout_ms;
  CancellationHandle cancellation;
  // What becomes of links to other workbooks, as load_workbook is told.
  ExternalLinksPolicy external_links = ExternalLinksPolicy::Preserve;
};

// A fresh state with strict resolution (everything else as new_vm_state makes it) under the
// limits, the workbook opened into it, the macro run, and the outcome collected. Fails only when
// the workbook cannot be opened, with the loader's message (a read stopped by the limits included);
// a failing macro, one stopped by the limits included, is the content of the Diagnosis.
Result<Diagnosis> diagnose_run(VbaModule module, std::string_view macro_name, const std::string& workbook_path,
                               DiagnosisLimits limits = {});

// The Diagnosis of a finished run: the failure message, root cause and spans when `run` failed,
// and in both cases the hidden-cells observation of the clipboard's range, the logs, the trace,
// the argument failure and the Err evidence, all moved out of the state.
Diagnosis collect_diagnosis(VmState& state, const Result<void>& run);

}  // namespace vorpane
