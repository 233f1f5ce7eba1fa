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

}  // namespace vorpane
