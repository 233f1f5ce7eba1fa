// A procedure as the VM's tables hold it: a shared, read-only reference to its record inside the
// installed module, with its names already interned. A call holds its entry for its duration, so
// the module it points into stays alive even if another module is installed meanwhile.
#pragma once

#include "parser/module.h"
#include "vm/engine/module_code.h"

#include <memory>
#include <optional>
#include <vector>

namespace vorpane {

struct ProcEntry {
  std::shared_ptr<const ModuleCode> code;
  const Procedure* proc = nullptr;                // every procedure kind is a Procedure
  const FunctionProcedure* function = nullptr;    // Functions and Properties: the return type
  Symbol name = kNoSymbol;
  std::vector<Symbol> params;                     // parallel to proc->param_names
  Symbol module = kNoSymbol;                      // the procedure's module name, lower-cased
  // The body's own variables, which every call sets aside from its caller: the names its Dim and
  // Static statements declare and the names it assigns that are not module-level variables or
  // constants of its module (parameters and the procedure's own name excluded), each once.
  std::vector<Symbol> locals;
};

using ProcHandle = std::shared_ptr<const ProcEntry>;

// An entry for a record of `code`'s module.
ProcHandle make_proc_entry(const std::shared_ptr<const ModuleCode>& code, const Procedure& proc,
                           const FunctionProcedure* function, SymbolTable& symbols);

}  // namespace vorpane
