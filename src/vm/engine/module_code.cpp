/*
 * Builds a table from text offset to Symbol for one parsed module. Slot masks per node kind tell
 * which text fields are identifiers; the Resolver goes through the expressions, the object
 * expressions and then the statements, interning each such text at its own offset. Offsets that no
 * walk notes hold kNoSymbol or lie past the end, and resolve_symbol then interns the text on
 * demand. The table must be complete before its pointer and size are stored for symbol().
 */
#include "vm/engine/module_code.h"

#include "types/unicode_case.h"

#include <array>

namespace vorpane {
namespace {

// Which text slots of a node hold identifiers.
enum Slots : uint8_t { kNone = 0, kT0 = 1, kT1 = 2, kMembers = 4 };

// Indexed by StmtKind; a kind not set here keeps 0, so the mask notes none of its texts. Names
// that depend on more than the kind, such as a With target, are picked in Resolver::walk.
constexpr std::array<uint8_t, kStmtKindCount> stmt_slots() {
  std::array<uint8_t, kStmtKindCount> s{};
  auto set = [&](StmtKind k, uint8_t v) { s[static_cast<size_t>(k)] = v; };
  set(StmtKind::Assign, kT0);
  set(StmtKind::ConstDeclare, kT0);
  set(StmtKind::ApplicationPropertyWrite, kT0);
  set(StmtKind::ObjectRangeCopy, kT0);
  set(StmtKind::SetVariable, kT0);
  set(StmtKind::CollectionAdd, kT0);
  set(StmtKind::CollectionRemove, kT0);
  set(StmtKind::SheetPropertyWrite, kT0);
  set(StmtKind::ForNext, kT0);
  set(StmtKind::ForEach, kT0);  // and the source name unless it is a Range address (below)
  set(StmtKind::ProcCall, kT0);
  set(StmtKind::ObjectMethodCall, kT0 | kT1);
  set(StmtKind::MemberSet, kT0 | kT1);
  set(StmtKind::MemberLet, kT0 | kT1);
  set(StmtKind::ObjectArraySet, kT0);
  set(StmtKind::DimVariant, kT0);
  set(StmtKind::DimArray, kT0);
  set(StmtKind::ReDim, kT0);
  set(StmtKind::ReDimMember, kT0 | kT1);
  set(StmtKind::IndexedAssign, kT0);
  set(StmtKind::Erase, kT0);
  set(StmtKind::WithMemberWrite, kMembers);
  set(StmtKind::ObjectMemberWrite, kT1);
  set(StmtKind::DimTyped, kT0 | kT1);
  set(StmtKind::DimNew, kT0 | kT1);
  set(StmtKind::DimTypedArray, kT0 | kT1);
  set(StmtKind::ElementFieldAssign, kT0 | kMembers);
  set(StmtKind::ArrayElementAssign, kT0 | kT1);
  set(StmtKind::Unsupported, kT1);  // the word of a possible call without Call
  return s;
}

// The same scheme for expressions: MemberRead notes t[1] alone, while MemberChain notes t[0] and
// each text in its list.
constexpr std::array<uint8_t, kExprKindCount> expr_slots() {
  std::array<uint8_t, kExprKindCount> s{};
  auto set = [&](ExprKind k, uint8_t v) { s[static_cast<size_t>(k)] = v; };
  set(ExprKind::Name, kT0);
  set(ExprKind::NamedArg, kT0);
  set(ExprKind::Call, kT0);
  set(ExprKind::WorksheetVar, kT0);
  set(ExprKind::IsNothing, kT0);
  set(ExprKind::MemberRead, kT1);
  set(ExprKind::MethodCall, kT0 | kT1);
  set(ExprKind::WithMember, kMembers);
  set(ExprKind::PropertyRead, kT0 | kT1);
  set(ExprKind::MemberChain, kT0 | kMembers);
  set(ExprKind::IndexedField, kT0 | kT1);
  return s;
}

constexpr std::array<uint8_t, kObjectExprKindCount> object_slots() {
  std::array<uint8_t, kObjectExprKindCount> s{};
  auto set = [&](ObjectExprKind k, uint8_t v) { s[static_cast<size_t>(k)] = v; };
  set(ObjectExprKind::NewClass, kT0);
  set(ObjectExprKind::Item, kT1);
  set(ObjectExprKind::Call, kT0);
  set(ObjectExprKind::Variable, kT0);
  set(ObjectExprKind::Member, kT0 | kT1);
  set(ObjectExprKind::MethodCall, kT0 | kT1);
  return s;
}

constexpr auto kStmtSlots = stmt_slots();
constexpr auto kExprSlots = expr_slots();
constexpr auto kObjectSlots = object_slots();

// Holds references only, so the module, the symbol table and the output vector must outlive it;
// build keeps all three alive through both walks.
class Resolver {
 public:
  Resolver(const ParsedModule& m, SymbolTable& symbols, std::vector<Symbol>& out)
      : m_(m), symbols_(symbols), out_(out) {}

  void note(TextRef ref) {
    // An empty text could share its offset with a real name and overwrite that name's Symbol.
    if (ref.absent() || ref.size == 0) return;
    // Grows on demand and fills the gaps with kNoSymbol: a first name at offset 40 makes 41 slots.
    // Widening before the + 1 keeps a large offset from wrapping.
    if (ref.offset >= out_.size()) out_.resize(static_cast<size_t>(ref.offset) + 1, kNoSymbol);
    out_[ref.offset] = symbols_.intern(m_.text(ref));
  }

  void note_slots(uint8_t slots, const TextRef (&t)[2], IdRange members) {
    if (slots & kT0) note(t[0]);
    if (slots & kT1) note(t[1]);
    if (slots & kMembers) {
      for (TextRef r : m_.tree.exprs.texts(members)) note(r);
    }
  }

  // Goes through both pools by id instead of following the tree, so nested expressions need no
  // recursion.
  void walk_expressions() {
    const ExprPool& pool = m_.tree.exprs;
    for (size_t i = 0; i < pool.expr_count(); ++i) {
      const ExprNode& n = pool.expr(static_cast<ExprId>(i));
      note_slots(kExprSlots[static_cast<size_t>(n.kind)], n.t, n.list);
    }
    for (size_t i = 0; i < pool.object_count(); ++i) {
      const ObjectNode& n = pool.object(static_cast<ObjectId>(i));
      note_slots(kObjectSlots[static_cast<size_t>(n.kind)], n.t, n.list);
    }
  }

  void walk_statements() {
    const StmtPool& pool = m_.tree.stmts;
    for (const StmtEntry& e : pool.block(StmtBlock{0, static_cast<uint32_t>(pool.entry_count())})) walk(e.stmt);
  }

 private:
  // Sequences and Static declarations hold statements outside the entry list.
  void walk(const Stmt& root) {
    // An explicit stack, so deep nesting does not use up the call stack. Visiting order does not
    // matter, as a Symbol is stored by text offset.
    std::vector<const Stmt*> pending{&root};
    while (!pending.empty()) {
      const Stmt& s = *pending.back();
      pending.pop_back();
      note_slots(kStmtSlots[static_cast<size_t>(s.kind)], s.t, s.list);
      if (s.kind == StmtKind::ForEach && s.for_each_kind() != ForEachSourceKind::Range) note(s.source_text());
      if (s.kind == StmtKind::With && s.with_target() == WithTargetKind::Variable) note(s.target_name());
      // For these two kinds the list is read as statements; their masks leave out kMembers, so
      // note_slots does not read it as texts.
      if (s.kind == StmtKind::Sequence || s.kind == StmtKind::StaticDeclare) {
        for (const Stmt& inner : m_.tree.stmts.statements(s.list)) pending.push_back(&inner);
      }
    }
  }

  const ParsedModule& m_;
  SymbolTable& symbols_;
  std::vector<Symbol>& out_;
};

}  // namespace

std::shared_ptr<const ModuleCode> ModuleCode::build(std::shared_ptr<const ParsedModule> module, SymbolTable& symbols) {
  auto code = std::make_shared<ModuleCode>();
  Resolver resolver(*module, symbols, code->symbols_);
  resolver.walk_expressions();
  resolver.walk_statements();
  // Taken only after both walks, because a resize in note can move the buffer.
  code->symbols_data_ = code->symbols_.data();
  code->symbol_count_ = static_cast<uint32_t>(code->symbols_.size());  // text offsets are 32 bits
  if (module->module_name) code->module_symbol_ = symbols.intern(unicode_to_lower(*module->module_name));
  // Moved last, since the line above still reads through module; the ParsedModule itself stays
  // where it is.
  code->module_ = std::move(module);
  return code;
}

}  // namespace vorpane
