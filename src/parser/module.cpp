#include "parser/module.h"

#include <array>
#include <string>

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

std::string canonical_type_name(std::string_view library, std::string_view name) {
  // The libraries every Excel project references: their types are the ones named without them.
  // Scripting is not one of them; its Dictionary keeps the qualified name the declarations use.
  if (library == "vba" || library == "excel") return std::string(name);
  std::string type(library);
  type += '.';
  type += name;
  return type;
}

bool is_enum_name(const ParsedModule& module, std::string_view name) {
  for (const ModuleConstant& k : module.constants) {
    if (k.enum_name && *k.enum_name == name) return true;
  }
  return false;
}

}  // namespace vorpane
