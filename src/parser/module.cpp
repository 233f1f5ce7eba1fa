#include "parser/module.h"

#include <array>

namespace vorpane {

bool is_builtin_type_name(std::string_view name) {
  static constexpr std::array<std::string_view, 13> kBuiltins = {
      "byte",   "integer", "long",   "longlong", "single",  "double", "currency",
      "decimal", "date",   "string", "boolean",  "variant", "object"};
  for (std::string_view b : kBuiltins) {
    if (b == name) return true;
  }
  return false;
}

bool is_enum_name(const ParsedModule& module, std::string_view name) {
  for (const ModuleConstant& k : module.constants) {
    if (k.enum_name && *k.enum_name == name) return true;
  }
  return false;
}

}  // namespace vorpane
