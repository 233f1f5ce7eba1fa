#include "vm/engine/module_init.h"

#include "vm/engine/module_code.h"
#include "vm/engine/unbuilt.h"

namespace vorpane {

Result<void> init_module_variables(VmState&, const ModuleCode& code) {
  if (code.module().module_variables.empty()) return {};
  return fail(msg_not_built("Module-level variable declarations"));
}

Result<void> init_module_constants(VmState&, const ModuleCode& code) {
  if (code.module().constants.empty()) return {};
  return fail(msg_not_built("Module-level constants"));
}

}  // namespace vorpane
