// Saving a workbook as an .xlsx or .xlsm package. A workbook loaded from such a package is saved by
// rewriting it: the parts that carry the model are regenerated, edited tables patched, and every
// other part copied raw from the source archive. A workbook without a source package (made by
// calling Vm, or loaded from .ods) is written from the model alone. Either way the whole plan is
// made and checked in memory, the archive is written into a temporary file beside the target,
// validated, optionally loaded back into a fresh VM, and only then moved onto the target.
#pragma once

#include "types/result.h"
#include "vm/vm_state.h"
#include "workbook/workbook_state.h"
#include "writer/save_plan.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace vorpane {

inline constexpr char kMsgSaveCanceledBeforePublish[] = "CANCELED: workbook save was canceled before publish";

// "output validation failed: {}", "output readback validation failed: {}".
std::string msg_output_validation_failed(std::string_view message);
std::string msg_output_readback_failed(std::string_view message);

// Writes the package to the path through a temporary file: flushed to stable storage before it is
// published when `durable`, loaded back into a fresh VM first when `read_back`. The state is only
// read.
Result<void> save_xlsx_package(const VmState& state, std::string_view path, bool durable, bool read_back,
                               const CancellationHandle& cancel);

// One plan per sheet of the order list: the source part and sheetId when the sheet has them, else
// new numbers above the highest given; relationship ids "rId{n}" by position.
std::vector<SheetPlan> build_sheet_plans(const WorkbookState& wb, uint32_t highest_worksheet_part,
                                         uint32_t highest_sheet_id);

}  // namespace vorpane
