// The loaded VBA program of a VM: interned names, modules, procedure tables, class modules and
// user-defined Types. The run driver fills it when it installs a module; a new state has none.
#pragma once

#include "vm/engine/symbols.h"

#include "vm/workbook/sheet_key.h"

#include <memory>
#include <string>

namespace vorpane {

struct ClassModule;

struct ProgramState {
  SymbolTable symbols;
  // Lower-cased class name -> class module.
  TextMap<std::shared_ptr<const ClassModule>> classes;
};

}  // namespace vorpane
