// Interned names. Every identifier of a loaded module gets a small number once, when the module is
// installed, so that variables are found by indexing rather than by hashing their names on every
// access. Numbers are never reused or renumbered; a copy of the table (a forked VM) keeps them.
#pragma once

#include "workbook/sheet_key.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace vorpane {

using Symbol = uint32_t;
inline constexpr Symbol kNoSymbol = UINT32_MAX;

class SymbolTable {
 public:
  Symbol intern(std::string_view name);
  [[nodiscard]] Symbol find(std::string_view name) const;  // kNoSymbol when never interned
  [[nodiscard]] std::string_view name(Symbol s) const { return names_[s]; }
  [[nodiscard]] size_t size() const noexcept { return names_.size(); }

 private:
  TextMap<Symbol> ids_;
  std::deque<std::string> names_;  // a deque never moves its elements, so views stay valid
};

}  // namespace vorpane
