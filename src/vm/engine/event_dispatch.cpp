#include "vm/engine/event_dispatch.h"

#include "vm/engine/unbuilt.h"

namespace vorpane {

Result<bool> dispatch_worksheet_change(VmState&, std::shared_ptr<const ParsedModule>, std::string_view) {
  return fail(msg_not_built("Worksheet_Change dispatch"));
}

}  // namespace vorpane
