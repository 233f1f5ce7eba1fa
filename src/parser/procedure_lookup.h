// Services over parsed modules and source text: finding the entry Sub of a project, listing names
// declared more than once, and turning a character position into a line and column.
#pragma once

#include "parser/module.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {

// A place in a source text: 1-based line and column, the column counted in characters (Unicode
// scalar values).
struct SourceLocation {
  std::string file;
  uint32_t line = 1;
  uint32_t column = 1;
  friend bool operator==(const SourceLocation&, const SourceLocation&) = default;
};

// A Sub or Function name declared more than once across the standard modules of a project, with
// the declaring module once per declaration, in project order.
struct DuplicateDeclaration {
  std::string name;
  std::vector<std::string> modules;
  friend bool operator==(const DuplicateDeclaration&, const DuplicateDeclaration&) = default;
};

enum class DeclarationList : uint8_t { Subs, Functions };

// The Sub a run starts with: a bare name (main) searches the standard modules in project order, a
// qualified name (module1.main, split at the last dot) only the first standard module whose name
// equals the part before the dot byte for byte. The request is lower-cased first; class modules,
// Functions and Properties are never found. Null when nothing matches; otherwise a pointer into
// the project.
const Procedure* find_procedure(std::span<const VbaModule> project, std::string_view name);

// The Sub (or Function) names declared more than once across the standard modules, sorted by name
// so that the first entry, which a loader reports, does not depend on hashing.
std::vector<DuplicateDeclaration> index_module_declarations(std::span<const VbaModule> project,
                                                            DeclarationList list);

// The Type names declared more than once in one module, ascending (byte-wise).
std::vector<std::string> find_duplicate_names(const ParsedModule& module);

// The line and column of the character position `start` in `source` (decoded as UTF-8; invalid
// bytes count one character each, as the tokenizer counts them). Only a line feed ends a line; a
// position past the end stands after the last character. `end` is not used.
SourceLocation error_line_column(std::string_view source, std::string_view file, uint32_t start,
                                 uint32_t end);

}  // namespace vorpane
