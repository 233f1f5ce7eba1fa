/*
 * Maps names to dense numbers, and back by index.
 */
#include "vm/engine/symbols.h"

namespace vorpane {

Symbol SymbolTable::intern(std::string_view name) {
  if (auto it = ids_.find(name); it != ids_.end()) return it->second;
  // The next number is the current count, so it is taken before names_ grows.
  const auto s = static_cast<Symbol>(names_.size());
  names_.emplace_back(name);
  ids_.emplace(std::string(name), s);
  return s;
}

Symbol SymbolTable::find(std::string_view name) const {
  auto it = ids_.find(name);
  return it == ids_.end() ? kNoSymbol : it->second;
}

}  // namespace vorpane
