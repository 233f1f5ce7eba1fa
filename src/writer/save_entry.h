// The entry of a workbook save: the extension decides the writer.
#pragma once

#include "types/result.h"
#include "vm/vm_state.h"

#include <string_view>

namespace vorpane {

// check_output_extension, then the ODS writer when the lower-cased path ends with ".ods" (always
// flushed), else the .xlsx/.xlsm package writer with the durable flag, loading the output back
// before it is published when `read_back`. The state is only read; the writers get the path as
// the caller gave it.
Result<void> save_workbook_file(const VmState& state, std::string_view path, bool durable, bool read_back = false);
// The same, stopped by `cancel` instead of the state's own cancellation (a caller that also routes
// Ctrl-C to the save gives its own flag, leaving the shared state untouched).
Result<void> save_workbook_file(const VmState& state, std::string_view path, bool durable, bool read_back,
                                const CancellationHandle& cancel);

}  // namespace vorpane
