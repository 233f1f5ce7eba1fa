#include "vm/vm_state.h"

#include "workbook/sheet_registry.h"

namespace vorpane {

VmState::VmState() = default;
VmState::VmState(const VmState&) = default;
VmState::VmState(VmState&&) = default;
VmState& VmState::operator=(const VmState&) = default;
VmState& VmState::operator=(VmState&&) noexcept = default;
VmState::~VmState() = default;

VmState new_vm_state() {
  VmState state;
  // The default sheet, shown as Excel names a new workbook's first sheet.
  add_sheet(state.workbook, "Sheet1", std::nullopt);
  state.workbook.active_sheet = sheet_key_of("Sheet1");
  return state;
}

}  // namespace vorpane
