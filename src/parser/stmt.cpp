/*
 * Names statement kinds and deep-copies statements and blocks from one syntax tree into another,
 * or into the same one. copy_stmt and copy_block call each other, so the copy follows the nesting
 * of the code. A statement refers to its parts by ids and ranges into its tree's pools; each part
 * is copied into the target first, and the new id or range then replaces the old one. list_use and
 * the two block tests decide, by kind, which slots are followed.
 */
#include "parser/stmt.h"

#include <array>

namespace vorpane {

namespace {

// stmt_kind_name uses the numeric value of a kind as the index, so the order here must be that of
// the StmtKind enumerators. A kind inserted in the enum needs its name at the same place.
constexpr std::array<std::string_view, kStmtKindCount> kStmtKindNames = {
    "DebugPrint",       "DebugAssert",      "Assign",
    "CellsWrite",       "CalculationWrite", "ApplicationPropertyWrite",
    "RangeWrite",       "RangeCopy",        "ObjectRangeCopy",
    "SetVariable",      "CollectionAdd",    "CollectionRemove",
    "RangePaste",       "SheetPaste",       "SheetProtect",
    "RangeClear",       "RangeOffsetWrite", "RangeDelete",
    "RangeInsert",      "RowColumnDelete",  "RowColumnInsert",
    "RangeSort",        "RangeAutoFilter",  "RangeNameWrite",
    "ObjectCellsWrite", "SheetRangeWrite",  "SheetPropertyWrite",
    "SheetActivate",    "WithSheet",        "SheetAdd",
    "SheetDelete",      "ForNext",          "ForEach",
    "If",               "DoLoop",           "SelectCase",
    "ExitFor",          "ExitDo",           "ExitSub",
    "ExitFunction",     "OnError",          "OnErrorGoTo",
    "ErrClear",         "ErrRaise",         "Label",
    "GoTo",             "Resume",           "ProcCall",
    "ObjectMethodCall", "MemberSet",        "MemberLet",
    "ObjectArraySet",   "NoOp",             "StaticDeclare",
    "DimVariant",       "DimArray",         "ReDim",
    "IndexedAssign",    "Erase",            "With",
    "WithMemberWrite",  "MsgBox",           "ObjectMemberWrite",
    "DimTyped",         "DimNew",           "DimTypedArray",
    "Sequence",         "ElementFieldAssign", "ArrayElementAssign",
    "Unsupported",      "RangePropertyWrite", "RowColumnPropertyWrite",
    "NamesAdd",         "ConstDeclare",     "ReDimMember",
};

// What the list slot of each kind holds.
enum class ListUse : uint8_t { None, Exprs, Texts, Bounds, Arms, Statements, Block };

// The list slot is a bare range with no mark of which pool it indexes; the kind alone tells. A
// kind that falls to the default has its range copied as it stands, so a new kind that stores a
// list needs a case here.
ListUse list_use(StmtKind k) {
  switch (k) {
    case StmtKind::DebugPrint:
    case StmtKind::ProcCall:
    case StmtKind::ObjectMethodCall:
    case StmtKind::MemberSet:
    case StmtKind::MemberLet:
    case StmtKind::IndexedAssign:
    case StmtKind::ObjectArraySet:
    case StmtKind::ArrayElementAssign:
    case StmtKind::Unsupported:
    case StmtKind::MsgBox:
      return ListUse::Exprs;
    case StmtKind::ElementFieldAssign:
    case StmtKind::WithMemberWrite:
      return ListUse::Texts;
    case StmtKind::DimArray:
    case StmtKind::ReDim:
    case StmtKind::DimTypedArray:
      return ListUse::Bounds;
    case StmtKind::SelectCase:
      return ListUse::Arms;
    case StmtKind::If:
      return ListUse::Block;
    case StmtKind::Sequence:
    case StmtKind::StaticDeclare:
      return ListUse::Statements;
    default:
      return ListUse::None;
  }
}

// How many block slots a kind uses (If: then and else; SelectCase: its else block in slot 1).
bool uses_block0(StmtKind k) {
  switch (k) {
    case StmtKind::ForNext:
    case StmtKind::ForEach:
    case StmtKind::DoLoop:
    case StmtKind::With:
    case StmtKind::WithSheet:
    case StmtKind::If:
      return true;
    default:
      return false;
  }
}
bool uses_block1(StmtKind k) { return k == StmtKind::If || k == StmtKind::SelectCase; }

// kNoExpr marks an absent part, such as a bound that was not given, and passes through unchanged
// because there is nothing to copy.
ExprId copy_opt_expr(const SyntaxTree& from, ExprId id, SyntaxTree& to) {
  return id == kNoExpr ? kNoExpr : copy_expr(from.exprs, id, to.exprs);
}

TextRef copy_text(const SyntaxTree& from, TextRef ref, SyntaxTree& to) {
  if (&from == &to || ref.absent()) return ref;  // texts never change: a tree may share its own
  return to.exprs.add_text(from.exprs.text(ref));
}

}  // namespace

// A value beyond the table gives a question mark instead of an out-of-range read.
std::string_view stmt_kind_name(StmtKind kind) {
  auto i = static_cast<size_t>(kind);
  return i < kStmtKindNames.size() ? kStmtKindNames[i] : std::string_view("?");
}

// The ids in stmt must belong to from. The result is returned and not added to a statement list of
// to; the caller stores it, as copy_block does in an entry.
Stmt copy_stmt(const SyntaxTree& from, const Stmt& stmt, SyntaxTree& to) {
  Stmt s = stmt;  // by value: `to` may be `from` and grow while we copy
  for (ExprId& e : s.e) e = copy_opt_expr(from, e, to);
  for (TextRef& t : s.t) t = copy_text(from, t, to);
  if (s.object_id != kNoObject) s.object_id = copy_object_expr(from.exprs, s.object_id, to.exprs);

  // Kept apart because s.list is overwritten with the new range, while the loops still need the
  // old one.
  const IdRange src = s.list;
  switch (list_use(s.kind)) {
    case ListUse::None:
      break;
    case ListUse::Exprs: {
      const size_t mark = to.exprs.id_mark();
      for (uint32_t i = 0; i < src.count; ++i) {
        // The id is looked up in from again on each pass: when both trees are the same, copying an
        // argument can grow the pool, and a view taken before the loop could then point at old
        // storage.
        ExprId arg = copy_expr(from.exprs, from.exprs.exprs(src)[i], to.exprs);
        to.exprs.push_id(arg);
      }
      s.list = to.exprs.commit_ids(mark);
      break;
    }
    case ListUse::Texts: {
      const size_t mark = to.exprs.text_mark();
      for (uint32_t i = 0; i < src.count; ++i) {
        TextRef t = copy_text(from, from.exprs.texts(src)[i], to);
        to.exprs.push_text(t);
      }
      s.list = to.exprs.commit_texts(mark);
      break;
    }
    case ListUse::Bounds: {
      auto& list = to.stmts.bound_list();
      const size_t mark = list.mark();
      for (uint32_t i = 0; i < src.count; ++i) {
        DimBound b = from.stmts.bounds(src)[i];
        // Both bounds are replaced in the local copy before it is pushed, so the target never
        // holds a bound with ids of the source tree.
        b.upper = copy_opt_expr(from, b.upper, to);
        b.lower = copy_opt_expr(from, b.lower, to);
        list.push(b);
      }
      s.list = list.commit(mark);
      break;
    }
    case ListUse::Arms: {
      auto& arms = to.stmts.arm_list();
      const size_t mark = arms.mark();
      for (uint32_t i = 0; i < src.count; ++i) {
        CaseArm arm = from.stmts.arms(src)[i];
        auto& tests = to.stmts.test_list();
        const size_t test_mark = tests.mark();
        for (uint32_t j = 0; j < arm.tests.count; ++j) {
          CaseTest t = from.stmts.tests(arm.tests)[j];
          for (ExprId& e : t.e) e = copy_opt_expr(from, e, to);
          tests.push(t);
        }
        // The tests are committed before the body is copied, because a Select Case nested in that
        // body pushes tests of its own to the same list.
        arm.tests = tests.commit(test_mark);
        arm.body = copy_block(from, arm.body, to);
        // Pushed only once its body is done: arms of a nested Select Case are committed by then
        // and cannot fall between the arms of this one.
        arms.push(arm);
      }
      s.list = arms.commit(mark);
      break;
    }
    case ListUse::Block: {
      // For an If the list slot is itself a block, next to the ones in b[0] and b[1]. The range is
      // turned into a StmtBlock for the copy, then back again.
      const StmtBlock copied = copy_block(from, StmtBlock{src.first, src.count}, to);
      s.list = IdRange{copied.first, copied.count};
      break;
    }
    case ListUse::Statements: {
      auto& list = to.stmts.statement_list();
      const size_t mark = list.mark();
      for (uint32_t i = 0; i < src.count; ++i) {
        // The inner statement is complete before it is pushed, so a Sequence inside a Sequence
        // commits its own run first and this run stays in one piece.
        Stmt inner = copy_stmt(from, from.stmts.statements(src)[i], to);
        list.push(inner);
      }
      s.list = list.commit(mark);
      break;
    }
  }
  // These slots still hold the source tree's blocks, carried over when s was copied from stmt. An
  // If passes both tests, a loop or With only the first, and a SelectCase only the second.
  if (uses_block0(s.kind)) s.b[0] = copy_block(from, s.b[0], to);
  if (uses_block1(s.kind)) s.b[1] = copy_block(from, s.b[1], to);
  return s;
}

// Entries keep their order, and whatever an entry holds besides its statement is carried over as
// it is. An empty block skips the loop and commits an empty run.
StmtBlock copy_block(const SyntaxTree& from, StmtBlock block, SyntaxTree& to) {
  auto& entries = to.stmts.entry_list();
  const size_t mark = entries.mark();
  for (uint32_t i = 0; i < block.count; ++i) {
    StmtEntry entry = from.stmts.block(block)[i];  // by value, re-read: the pool may have grown
    entry.stmt = copy_stmt(from, entry.stmt, to);
    // Comes after copy_stmt because blocks nested in the statement use the same entry list and
    // must have committed their entries first.
    entries.push(entry);
  }
  return to.stmts.commit_block(mark);
}

}  // namespace vorpane
