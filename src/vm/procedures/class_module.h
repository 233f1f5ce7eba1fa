// A class module as the class table holds it, and the instances made from it.
//
// A ClassModule is built once when its module is installed: its name (lower-cased, the key of the
// class table), the interfaces it Implements, its fields (the module-level declarations after the
// class header) and its Subs, Functions and Property procedures by name. Instances are known
// everywhere only by their identity; the instance table maps it to the class name and the
// instance's own fields, scalar values and objects apart.
#pragma once

#include "parser/module.h"
#include "types/array_meter.h"
#include "types/object_ref.h"
#include "types/value.h"
#include "vm/engine/module_code.h"
#include "vm/engine/symbols.h"
#include "vm/procedures/proc_entry.h"

#include "types/flat_map.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vorpane {

// A Property procedure's key: its name and its kind (Get, Let, Set).
using PropertyKey = std::pair<Symbol, PropertyKind>;

struct ClassModule {
  std::string name;  // lower-cased; the key of the class table and the class name of its instances
  std::shared_ptr<const ModuleCode> code;
  std::vector<std::string> interfaces;                          // Implements lines, in source order
  FlatMap<Symbol, const ModuleVariable*> fields;  // records inside `code`'s module
  FlatMap<Symbol, ProcHandle> subs;
  FlatMap<Symbol, ProcHandle> functions;
  FlatMap<PropertyKey, ProcHandle> properties;
};

// One object made from a class module.
struct ClassInstance {
  std::string class_name;
  FlatMap<Symbol, Value> values;      // fields not of an object type (arrays included)
  FlatMap<Symbol, ObjectRef> objects;  // fields of an object type
  // The instance itself and its fields, counted in what the run may hold: a run making objects
  // without end meets the memory bound as one filling arrays does.
  ArrayCharge charge;
  // The number of the last reachability marking that reached it (reachable_objects): kept here, so
  // that marking millions of instances takes no table of their identities beside them, which would
  // carry a run past its memory bound while it sweeps.
  mutable uint64_t reached_by_marking = 0;
};

// The class name of a class module that has no module name.
inline constexpr char kDefaultClassName[] = "class1";
inline std::string default_class_name() { return kDefaultClassName; }

}  // namespace vorpane
