// Saving a workbook as an .xlsx or .xlsm package.
#pragma once

#include "types/result.h"
#include "vm/vm_state.h"

#include <string_view>

namespace vorpane {

inline constexpr char kMsgXlsxSaveUnavailable[] =
    "writing .xlsx and .xlsm workbooks is not available in this build of vorpane";

// Writes the package to the path through a temporary file: flushed to stable storage before it is
// published when `durable`, loaded back into a fresh VM first when `read_back`.
Result<void> save_xlsx_package(const VmState& state, std::string_view path, bool durable, bool read_back);

}  // namespace vorpane
