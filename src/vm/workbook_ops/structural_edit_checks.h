// The refusal of structural edits that the source package's chart, drawing or pivot parts would not
// survive, made when the edit is asked for so that it changes nothing and no work is lost at save.
#pragma once

#include "types/result.h"
#include "vm/vm_state.h"

#include <optional>
#include <string_view>

namespace vorpane {

// Fails with kMsgStructuralEditRejected for a row or column edit of the sheet `line_edit_sheet`
// when it hosts a chart or pivot table or a chart series or pivot cache source names it (by its name
// at load or its current one), and for a sheet move or deletion (`line_edit_sheet` none) in a package
// with charts or pivot caches. Workbooks without a source .xlsx/.xlsm package pass.
Result<void> check_structural_edit(const VmState& state, std::optional<std::string_view> line_edit_sheet);

}  // namespace vorpane
