// The loaded VBA program of a VM: interned names, the installed module, procedure tables, class
// modules and user-defined Types. The run driver fills it when it installs a module; a new state
// has none.
#pragma once

#include "parser/module.h"
#include "vm/engine/module_code.h"
#include "vm/engine/symbols.h"
#include "vm/procedures/class_module.h"
#include "vm/procedures/proc_entry.h"
#include "workbook/sheet_key.h"

#include "types/flat_map.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vorpane {

struct ProgramState {
  // Declared here and defaulted in program_state.cpp: building, copying and destroying all these
  // maps is compiled once, not in every file that holds one.
  ProgramState();
  ProgramState(const ProgramState&);
  ProgramState(ProgramState&&);
  ProgramState& operator=(const ProgramState&);
  ProgramState& operator=(ProgramState&&) noexcept;
  ~ProgramState();

  SymbolTable symbols;
  // The module installed last (reused while the same parsed module runs again).
  std::shared_ptr<const ModuleCode> installed;
  // Procedure name -> Sub / Function of the installed standard module (empty after a class module).
  FlatMap<Symbol, ProcHandle> subs;
  FlatMap<Symbol, ProcHandle> functions;
  // Lower-cased class name -> class module.
  TextMap<std::shared_ptr<const ClassModule>> classes;
  // Type name (also "module.type") -> its fields.
  TextMap<std::vector<TypeField>> types;
};

}  // namespace vorpane
