// The names a workbook gained while it was open (set_sheet_named_range, a macro's Names.Add or
// Range.Name), added to the definedNames element a save writes, so that they are not lost.
#pragma once

#include "vm/vm_state.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorpane {

// `element` (the definedNames element written for the source's names, or none) with a definedName
// appended for every name of the model that it does not hold in the same scope: workbook-level
// names first, then each sheet's in tab order, by key. A name is written as it was spelled when
// made, and a plain cell or range address with the sheet it belongs to and absolute corners
// ("Data!$A$1:$B$3"). A name that refers to a link the save leaves out (`saved_link_numbers`, as
// saved_link_numbers gives them) is not written, and the references to the links kept are
// renumbered. None when there is no name at all.
std::optional<std::string> with_runtime_defined_names(const VmState& state, std::optional<std::string> element,
                                                      std::span<const uint32_t> saved_link_numbers = {});

}  // namespace vorpane
