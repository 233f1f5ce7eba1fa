/*
 * Accepts row and column insertions and deletions on the active sheet and leaves the state as it
 * was.
 */
#include "vm/workbook/row_col_edits.h"

#include "vm/vm_state.h"

namespace vorpane {

void insert_active_rows(VmState&, uint32_t, uint32_t) {}
void insert_active_columns(VmState&, uint32_t, uint32_t) {}
void delete_active_rows(VmState&, uint32_t, uint32_t) {}
void delete_active_columns(VmState&, uint32_t, uint32_t) {}

}  // namespace vorpane
