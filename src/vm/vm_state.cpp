#include "vm/vm_state.h"

namespace vorpane {

VmState new_vm_state() {
  VmState state;
  // The default sheet: no SheetInfo, so it shows as its key.
  state.workbook.sheets.emplace("sheet1", SheetCells());
  state.workbook.sheet_order.push_back("sheet1");
  state.workbook.active_sheet = "sheet1";
  return state;
}

}  // namespace vorpane
