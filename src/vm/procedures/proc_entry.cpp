#include "vm/procedures/proc_entry.h"

#include "types/unicode_case.h"

namespace vorpane {

ProcHandle make_proc_entry(const std::shared_ptr<const ModuleCode>& code, const Procedure& proc,
                           const FunctionProcedure* function, SymbolTable& symbols) {
  auto entry = std::make_shared<ProcEntry>();
  entry->code = code;
  entry->proc = &proc;
  entry->function = function;
  entry->name = symbols.intern(proc.name);
  entry->params.reserve(proc.param_names.size());
  for (const std::string& p : proc.param_names) entry->params.push_back(symbols.intern(p));
  if (proc.module_name) entry->module = symbols.intern(unicode_to_lower(*proc.module_name));
  return entry;
}

}  // namespace vorpane
