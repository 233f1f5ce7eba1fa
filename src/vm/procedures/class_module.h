// A class module as the class table holds it: its name and its installed code, which carries the
// field declarations, procedures and implemented interfaces the class subsystem reads.
#pragma once

#include "vm/engine/module_code.h"

#include <memory>
#include <string>

namespace vorpane {

struct ClassModule {
  std::string name;  // as the module names itself ("class1" without a name)
  std::shared_ptr<const ModuleCode> code;
};

// The class name of a class module that has no module name.
inline constexpr char kDefaultClassName[] = "class1";
inline std::string default_class_name() { return kDefaultClassName; }

}  // namespace vorpane
