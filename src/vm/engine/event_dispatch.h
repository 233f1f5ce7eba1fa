// Dispatch of workbook and worksheet event handlers (Worksheet_Change and the others) as nested
// runs of the same VM.
#pragma once

#include "parser/module.h"
#include "types/result.h"

#include <memory>
#include <string_view>

namespace vorpane {

struct VmState;

// Runs the module's Worksheet_Change handler with Target bound to the A1 range `target` of the
// active sheet. False when nothing ran (events switched off, or a handler already running).
Result<bool> dispatch_worksheet_change(VmState& state, std::shared_ptr<const ParsedModule> module,
                                       std::string_view target);

}  // namespace vorpane
