#include "vm/vm_state.h"

namespace vorpane {

VmState::VmState() = default;
VmState::VmState(const VmState&) = default;
VmState::VmState(VmState&&) = default;
VmState& VmState::operator=(const VmState&) = default;
VmState& VmState::operator=(VmState&&) noexcept = default;
VmState::~VmState() = default;

VmState new_vm_state() {
  VmState state;
  // The default sheet: no SheetInfo, so it shows as its key.
  state.workbook.sheets.emplace("sheet1", SheetCells());
  state.workbook.sheet_order.push_back("sheet1");
  state.workbook.active_sheet = "sheet1";
  return state;
}

}  // namespace vorpane
