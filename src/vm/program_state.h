// The loaded VBA program of a VM: modules, procedure tables, class modules and user-defined Types.
// The VBA engine fills this group as it loads programs; a new state has none loaded.
#pragma once

namespace vorpane {

struct ProgramState {};

}  // namespace vorpane
