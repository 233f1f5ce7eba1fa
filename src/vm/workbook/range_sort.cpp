/*
 * Accepts a request to sort rows and leaves the state untouched.
 */
#include "vm/workbook/range_sort.h"

#include "vm/vm_state.h"

namespace vorpane {

void sort_range_rows(VmState&, std::string_view, const CellRect&, uint32_t, bool, bool) {}

}  // namespace vorpane
