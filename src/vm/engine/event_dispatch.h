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

// Runs the handler of one named event (Workbook_Open, Worksheet_Calculate, ...). False when nothing
// ran (events switched off, or a handler already running).
Result<bool> run_event_handler(VmState& state, std::shared_ptr<const ParsedModule> module,
                               std::string_view event_name);

// A macro run preceded by the module's Workbook_Open handler when it has one (matched without
// regard to case); a failing handler stops the run before the macro. A state loaded from a file
// reads its sheets' code names from that file first; a failed read runs nothing.
Result<void> run_with_events(VmState& state, std::shared_ptr<const ParsedModule> module,
                             std::string_view macro_name);

}  // namespace vorpane
