/*
 * Gathers the family tables the dispatcher indexes by name, with WorksheetFunction members listed
 * apart because names such as Abs occur in both.
 */
#include "vm/objects/builtin_families.h"

namespace vorpane {

std::vector<std::span<const BuiltinEntry>> builtin_families() {
  return {conversion_builtins(), string_builtins(), text_list_builtins(), array_builtins(),
          inspection_builtins(), choice_builtins(), format_builtins(), clock_builtins()};
}

std::vector<std::span<const BuiltinEntry>> worksheet_function_families() { return {worksheet_function_members()}; }

}  // namespace vorpane
