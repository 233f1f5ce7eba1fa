/*
 * Finds a Sub by name, lists repeated names, and turns a character position into a line and
 * column. Names are compared byte for byte, and find_procedure lower-cases only the request, so a
 * match needs the stored name in lower case. The duplicate listings group names in a map keyed by
 * views into the modules, then sort what they found.
 */
#include "parser/procedure_lookup.h"
#include "types/unicode_case.h"

#include "types/unicode.h"

#include "types/flat_map.h"

#include <algorithm>

namespace vorpane {

namespace {

// The first Sub of that name wins. The pointer refers to an element of module.subs, so it is valid
// only while that list stays unchanged.
const Procedure* find_sub(const ParsedModule& module, std::string_view name) {
  for (const Procedure& sub : module.subs) {
    if (sub.name == name) return &sub;
  }
  return nullptr;
}

}  // namespace

const Procedure* find_procedure(std::span<const VbaModule> project, std::string_view name) {
  // The two parts below are views into this string, so it has to live until the search is over.
  const std::string wanted = unicode_to_lower(name);
  // Splitting at the last dot turns a.b.main into module a.b and procedure main.
  if (const size_t dot = wanted.rfind('.'); dot != std::string::npos) {
    const std::string_view module_part = std::string_view(wanted).substr(0, dot);
    const std::string_view procedure_part = std::string_view(wanted).substr(dot + 1);
    for (const VbaModule& m : project) {
      if (m.module.is_class_module == 1 || m.name != module_part) continue;
      return find_sub(m.module, procedure_part);  // further modules of that name are not searched
    }
    return nullptr;
  }
  for (const VbaModule& m : project) {
    if (m.module.is_class_module == 1) continue;
    if (const Procedure* sub = find_sub(m.module, wanted)) return sub;
  }
  return nullptr;
}

std::vector<DuplicateDeclaration> index_module_declarations(std::span<const VbaModule> project,
                                                            DeclarationList list) {
  FlatMap<std::string_view, std::vector<std::string>> modules_of;
  for (const VbaModule& m : project) {
    if (m.module.is_class_module == 1) continue;
    auto add = [&](const Procedure& p) { modules_of[p.name].push_back(m.name); };
    if (list == DeclarationList::Subs) {
      for (const Procedure& p : m.module.subs) add(p);
    } else {
      for (const Procedure& p : m.module.functions) add(p);
    }
  }
  std::vector<DuplicateDeclaration> out;
  for (auto& [name, modules] : modules_of) {
    // The name is copied because the key only views the project's text; the module list can be
    // moved, as the map is not read again.
    if (modules.size() > 1) out.push_back(DuplicateDeclaration{std::string(name), std::move(modules)});
  }
  std::sort(out.begin(), out.end(),
            [](const DuplicateDeclaration& a, const DuplicateDeclaration& b) { return a.name < b.name; });
  return out;
}

std::vector<std::string> find_duplicate_names(const ParsedModule& module) {
  FlatMap<std::string_view, uint32_t> count;
  for (const TypeDefinition& t : module.types) ++count[t.name];
  std::vector<std::string> out;
  for (const auto& [name, n] : count) {
    if (n > 1) out.emplace_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

SourceLocation error_line_column(std::string_view source, std::string_view file, uint32_t start,
                                 uint32_t /*end*/) {
  SourceLocation loc;
  loc.file = std::string(file);
  size_t pos = 0;
  for (uint32_t i = 0; i < start && pos < source.size(); ++i) {
    if (utf8_next(source, pos) == U'\n') {
      ++loc.line;
      loc.column = 1;
    } else {
      ++loc.column;
    }
  }
  return loc;
}

}  // namespace vorpane
