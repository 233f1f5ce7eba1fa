#include "vm/engine/event_dispatch.h"

#include "vm/engine/run_driver.h"
#include "vm/engine/unbuilt.h"

#include <algorithm>

namespace vorpane {

Result<bool> dispatch_worksheet_change(VmState&, std::shared_ptr<const ParsedModule>, std::string_view) {
  return fail(msg_not_built("Worksheet_Change dispatch"));
}

Result<bool> run_event_handler(VmState&, std::shared_ptr<const ParsedModule>, std::string_view) {
  return fail(msg_not_built("event handler dispatch"));
}

Result<void> run_with_events(VmState& state, std::shared_ptr<const ParsedModule> module,
                             std::string_view macro_name) {
  // Procedure names are stored lower-cased.
  const bool has_open = std::any_of(module->subs.begin(), module->subs.end(),
                                    [](const Procedure& p) { return p.name == "workbook_open"; });
  if (has_open) {
    if (auto ran = run_event_handler(state, module, "Workbook_Open"); !ran) return fail(ran.error());
  }
  return run_macro_in_vm(state, std::move(module), macro_name);
}

}  // namespace vorpane
