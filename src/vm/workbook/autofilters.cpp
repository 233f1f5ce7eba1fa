/*
 * Reports that a sheet has no autofilter, ignores a request to add one, and fails every attempt to
 * set column criteria.
 */
#include "vm/workbook/autofilters.h"

#include "vm/engine/unbuilt.h"
#include "vm/vm_state.h"

namespace vorpane {

const AutoFilter* sheet_autofilter(const VmState&, std::string_view) { return nullptr; }
void add_sheet_autofilter(VmState&, std::string_view, const CellRect&) {}
Result<void> set_autofilter_column_filter(VmState&, std::string_view, uint32_t, FilterCriteria) {
  return fail(msg_not_built("Autofilter criteria"));
}

}  // namespace vorpane
