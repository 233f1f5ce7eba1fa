#include "vm/objects/builtin_families.h"

namespace vorpane {

std::vector<std::span<const BuiltinEntry>> builtin_families() {
  return {clock_builtins(), inspection_builtins()};
}

std::vector<std::span<const BuiltinEntry>> worksheet_function_families() { return {}; }

}  // namespace vorpane
