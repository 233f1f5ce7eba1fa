// A parsed module as the engine runs it: the module itself (shared, never copied) and the Symbols
// its identifiers resolve to, computed once when the module is installed into a VM. Statements and
// expressions are walked in place; a name is found by its text's position in the module's text
// buffer, so no variable access hashes its name.
#pragma once

#include "parser/module.h"
#include "vm/engine/symbols.h"

#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace vorpane {

class ModuleCode {
 public:
  ModuleCode() = default;
  ModuleCode(const ModuleCode&) = delete;  // symbols_data_ points into its own symbols_
  ModuleCode& operator=(const ModuleCode&) = delete;

  // Interns every identifier the module's statements, expressions and object expressions name
  // (variables, procedures, members, fields, declared types) and the lower-cased module name.
  static std::shared_ptr<const ModuleCode> build(std::shared_ptr<const ParsedModule> module, SymbolTable& symbols);

  [[nodiscard]] const ParsedModule& module() const noexcept { return *module_; }
  [[nodiscard]] const std::shared_ptr<const ParsedModule>& shared_module() const noexcept { return module_; }
  [[nodiscard]] const ExprPool& exprs() const noexcept { return module_->tree.exprs; }
  [[nodiscard]] const StmtPool& stmts() const noexcept { return module_->tree.stmts; }
  [[nodiscard]] const ExprNode& expr(ExprId id) const noexcept { return module_->tree.exprs.expr(id); }
  [[nodiscard]] std::string_view text(TextRef ref) const noexcept { return module_->tree.exprs.text(ref); }
  [[nodiscard]] std::span<const StmtEntry> block(StmtBlock b) const noexcept { return module_->tree.stmts.block(b); }
  [[nodiscard]] std::span<const ExprId> expr_list(IdRange r) const noexcept { return module_->tree.exprs.exprs(r); }

  // The Symbol of an identifier text of this module; kNoSymbol for a text the install did not
  // resolve (literals, addresses, labels).
  [[nodiscard]] Symbol symbol(TextRef ref) const noexcept {
    return ref.offset < symbol_count_ ? symbols_data_[ref.offset] : kNoSymbol;
  }
  // The module's name lower-cased; kNoSymbol when it has none.
  [[nodiscard]] Symbol module_symbol() const noexcept { return module_symbol_; }

 private:
  std::shared_ptr<const ParsedModule> module_;
  std::vector<Symbol> symbols_;  // by text offset
  // symbols_ as symbol() reads it (one load each, on every name an expression reads); set once
  // the install has filled it.
  const Symbol* symbols_data_ = nullptr;
  uint32_t symbol_count_ = 0;
  Symbol module_symbol_ = kNoSymbol;
};

// The Symbol of an identifier text: the one resolved at install, else interned now.
[[gnu::always_inline]] inline Symbol resolve_symbol(SymbolTable& symbols, const ModuleCode& code, TextRef ref) {
  const Symbol s = code.symbol(ref);
  return s != kNoSymbol ? s : symbols.intern(code.text(ref));
}

}  // namespace vorpane
