/*
 * Turns statement nodes into flat lists that the pre-run checks can loop over. For a procedure,
 * the checker first fills its name and label sets through the two collectors, then goes through
 * the body statement by statement: it takes expression ids from statement_expressions, descends
 * into those expressions itself, and recurses into the blocks that nested_blocks returns. The
 * checker stops at the first failure, so the order in which ids and blocks come out decides which
 * error is reported. The functions keep no state of their own; those with an `out` parameter add
 * to it and leave its earlier content in place.
 */
#include "vm/engine/static_check_walk.h"

#include "parser/object_model_stmt_parser.h"
#include "vm/engine/module_code.h"

#include <initializer_list>

namespace vorpane {
namespace {

// Drops kNoExpr, so a caller can name every field a kind may hold without testing which were
// filled in. The order of `ids` is kept.
void push(std::vector<ExprId>& out, std::initializer_list<ExprId> ids) {
  for (ExprId id : ids) {
    if (id != kNoExpr) out.push_back(id);
  }
}

void push_list(const ModuleCode& code, IdRange list, std::vector<ExprId>& out) {
  for (ExprId id : code.expr_list(list)) push(out, {id});
}

void push_bounds(const ModuleCode& code, IdRange bounds, std::vector<ExprId>& out) {
  // The upper bound goes ahead of the lower one: for `ReDim a(f(1) To g(2))` the id of g(2) comes
  // first, so of two unknown functions g is reported.
  for (const DimBound& b : code.stmts().bounds(bounds)) push(out, {b.upper, b.lower});
}

// The index and argument expressions inside an object expression, depth first.
void object_expressions(const ModuleCode& code, ObjectId id, std::vector<ExprId>& out) {
  // Ends the recursion, and lets the cases below pass on a base that is absent.
  if (id == kNoObject) return;
  const ObjectNode& n = code.exprs().object(id);
  switch (n.kind) {
    case ObjectExprKind::Item:
      push(out, {n.index()});
      break;
    case ObjectExprKind::Call:
      push_list(code, n.args(), out);
      break;
    // The base goes before the arguments, so a chain yields its ids from left to right: two
    // chained calls with arguments x and then y append x, then y.
    case ObjectExprKind::MethodCall:
      object_expressions(code, n.base(), out);
      push_list(code, n.args(), out);
      break;
    case ObjectExprKind::Union:
      for (ObjectId part : code.exprs().objects(n.parts())) object_expressions(code, part, out);
      break;
    case ObjectExprKind::Areas:
      object_expressions(code, n.base(), out);
      push(out, {n.index()});
      break;
    case ObjectExprKind::SpecialCells:
      object_expressions(code, n.base(), out);
      push(out, {n.cell_type(), n.value()});
      break;
    // These kinds add nothing to `out`. The switch has no default, so a kind added to the enum
    // also adds nothing until it gets a case here.
    case ObjectExprKind::NewCollection:
    case ObjectExprKind::NewDictionary:
    case ObjectExprKind::NewClass:
    case ObjectExprKind::Range:
    case ObjectExprKind::Variable:
      break;
    case ObjectExprKind::Member:
      object_expressions(code, n.base(), out);
      break;
  }
}

bool is_dim(StmtKind k) {
  return k == StmtKind::DimVariant || k == StmtKind::DimArray || k == StmtKind::DimTyped || k == StmtKind::DimNew ||
         k == StmtKind::DimTypedArray;
}

// Assignments count as well as Dims, because the resolution check accepts any collected name as
// callable and skips its argument count. With `x = 5` anywhere in the body, `x(1, 2)` passes even
// if a module Function x takes one parameter.
void declarations_of(const ModuleCode& code, const Stmt& s, TextSet& out) {
  switch (s.kind) {
    case StmtKind::Assign:
    case StmtKind::ConstDeclare:
    case StmtKind::SetVariable:
    case StmtKind::ObjectArraySet:
    case StmtKind::DimVariant:
    case StmtKind::DimArray:
    case StmtKind::ReDim:
    case StmtKind::IndexedAssign:
    case StmtKind::ObjectMemberWrite:
    case StmtKind::DimTyped:
    case StmtKind::DimNew:
    case StmtKind::DimTypedArray:
    case StmtKind::ElementFieldAssign:
    case StmtKind::ArrayElementAssign:
      out.insert(std::string(code.text(s.name())));
      break;
    case StmtKind::ForNext:
    case StmtKind::ForEach:
      out.insert(std::string(code.text(s.variable())));
      collect_body_declarations(code, s.body(), out);
      break;
    case StmtKind::WithSheet:
    case StmtKind::DoLoop:
      collect_body_declarations(code, s.body(), out);
      break;
    case StmtKind::With:
      if (s.with_target() == WithTargetKind::Variable) out.insert(std::string(code.text(s.target_name())));
      collect_body_declarations(code, s.body(), out);
      break;
    case StmtKind::If:
      collect_body_declarations(code, s.then_block(), out);
      // The ElseIf clauses form a block of If statements, so each one comes back through this case
      // and has its own blocks entered.
      collect_body_declarations(code, s.else_ifs(), out);
      collect_body_declarations(code, s.else_block(), out);
      break;
    case StmtKind::SelectCase:
      for (const CaseArm& arm : code.stmts().arms(s.arms())) collect_body_declarations(code, arm.body, out);
      collect_body_declarations(code, s.else_block(), out);
      break;
    case StmtKind::StaticDeclare:
      // A Static statement wraps another declaration statement; the names come from that inner
      // one.
      declarations_of(code, code.stmts().declaration_of(s), out);
      break;
    case StmtKind::Sequence:
      for (const Stmt& inner : code.stmts().statements(s.statements())) {
        // Inside a Sequence only the Dim kinds and Const add a name; other inner statements are
        // passed over.
        if (is_dim(inner.kind) || inner.kind == StmtKind::ConstDeclare) out.insert(std::string(code.text(inner.name())));
      }
      break;
    default:
      break;
  }
}

}  // namespace

// Statements in nested blocks are left out because the checker visits them through nested_blocks;
// adding them here would check them twice. The inner statements of a Static declaration or a
// Sequence are not in nested_blocks, so this function must recurse into them or their expressions
// would go unchecked.
void statement_expressions(const ModuleCode& code, const Stmt& s, std::vector<ExprId>& out) {
  switch (s.kind) {
    case StmtKind::DebugPrint:
    case StmtKind::ProcCall:
      push_list(code, s.args(), out);
      break;
    case StmtKind::ObjectMethodCall:
      object_expressions(code, s.source(), out);
      push_list(code, s.args(), out);
      break;
    case StmtKind::DebugAssert:
    case StmtKind::Assign:
    case StmtKind::ConstDeclare:
    case StmtKind::ApplicationPropertyWrite:
    case StmtKind::CalculationWrite:
    case StmtKind::RangeWrite:
    case StmtKind::RangePaste:
    case StmtKind::RowColumnDelete:
    case StmtKind::RowColumnInsert:
    case StmtKind::RangePropertyWrite:
    case StmtKind::MsgBox:
      push(out, {s.e[0]});
      // Copied without the kNoExpr filter of push_list, so a reader of `out` has to accept
      // kNoExpr; check_calls returns no message for it.
      for (ExprId e : code.expr_list(s.args())) out.push_back(e);
      break;
    case StmtKind::If:
    case StmtKind::ObjectMemberWrite:
    case StmtKind::ElementFieldAssign:
      push(out, {s.e[0]});
      break;
    case StmtKind::CellsWrite:
    case StmtKind::RangeOffsetWrite:
      // Slots are not listed by number: e[1] and e[2] precede e[0], so a failure in either of them
      // is reported before one in e[0].
      push(out, {s.e[1], s.e[2], s.e[0]});
      break;
    case StmtKind::RowColumnPropertyWrite:
      push(out, {s.e[1], s.e[0]});
      break;
    case StmtKind::ObjectCellsWrite:
      push(out, {s.e[3], s.e[1], s.e[2], s.e[0]});
      break;
    case StmtKind::SetVariable:
    case StmtKind::DimNew:
      object_expressions(code, s.source(), out);
      break;
    case StmtKind::CollectionAdd:
      push(out, {s.e[0], s.e[1], s.e[2], s.e[3]});
      break;
    case StmtKind::NamesAdd:
      push(out, {s.e[0], s.e[1], s.e[2]});
      break;
    case StmtKind::CollectionRemove:
      push(out, {s.e[1]});
      break;
    case StmtKind::SheetPaste:
    case StmtKind::SheetActivate:
    case StmtKind::SheetDelete:
    case StmtKind::SheetAdd:
      push(out, {s.e[3]});
      break;
    case StmtKind::SheetProtect:
    case StmtKind::SheetRangeWrite:
    case StmtKind::SheetPropertyWrite:
      push(out, {s.e[3], s.e[0]});
      break;
    case StmtKind::DoLoop:
      push(out, {s.e[0], s.e[1]});
      break;
    case StmtKind::ForNext:
      push(out, {s.e[0], s.e[1], s.e[2]});
      break;
    case StmtKind::SelectCase:
      push(out, {s.e[0]});
      // The tests of all arms belong to the Select statement itself, while the arm bodies come
      // from nested_blocks. A bad test in the last arm is therefore reported before a bad
      // statement in the first arm's body.
      for (const CaseArm& arm : code.stmts().arms(s.arms())) {
        for (const CaseTest& t : code.stmts().tests(arm.tests)) push(out, {t.e[0], t.e[1]});
      }
      break;
    case StmtKind::ErrRaise:
      push(out, {s.e[0], s.e[1], s.e[2], s.e[3], s.e[4]});
      break;
    case StmtKind::MemberSet:
    case StmtKind::ObjectArraySet:
      // Arguments come before the object expression here, the reverse of MemberLet below.
      push_list(code, s.args(), out);
      object_expressions(code, s.source(), out);
      break;
    case StmtKind::MemberLet:
      object_expressions(code, s.source(), out);
      push_list(code, s.args(), out);
      push(out, {s.e[0]});
      break;
    case StmtKind::IndexedAssign:
    case StmtKind::ArrayElementAssign:
      push_list(code, s.args(), out);
      push(out, {s.e[0]});
      break;
    case StmtKind::RangeAutoFilter:
      push_list(code, s.args(), out);
      break;
    case StmtKind::StaticDeclare:
      statement_expressions(code, code.stmts().declaration_of(s), out);
      break;
    case StmtKind::DimArray:
    case StmtKind::ReDim:
    case StmtKind::ReDimMember:
    case StmtKind::DimTypedArray:
      push_bounds(code, s.bounds(), out);
      break;
    case StmtKind::With:
      // A With on a variable matches neither test and adds no expression; its name is picked up by
      // declarations_of instead.
      if (s.with_target() == WithTargetKind::Object) object_expressions(code, s.source(), out);
      if (s.with_target() == WithTargetKind::Cells) push(out, {s.e[1], s.e[2]});
      break;
    case StmtKind::WithMemberWrite:
      if (s.with_path() == WithPathKind::Cells) push(out, {s.e[1], s.e[2]});
      push(out, {s.e[0]});
      break;
    case StmtKind::Sequence:
      for (const Stmt& inner : code.stmts().statements(s.statements())) statement_expressions(code, inner, out);
      break;
    case StmtKind::ForEach:
      push(out, {s.e[0]});  // the source expression, when it is one
      break;
    case StmtKind::Unsupported:
      // What a statement that only changes the screen evaluates (a call's arguments are checked
      // where its word is known to name a procedure).
      if (!s.bare_call() && unsupported_role(s) == UnsupportedRole::ScreenOnly) {
        for (ExprId e : code.expr_list(s.args())) out.push_back(e);
      }
      break;
    default:
      // RangeCopy, ObjectRangeCopy, RangeClear, RangeDelete, RangeInsert,
      // RangeSort, RangeNameWrite, WithSheet, the Exits, OnError, OnErrorGoTo,
      // ErrClear, Label, GoTo, Resume, NoOp, DimVariant, Erase, DimTyped.
      break;
  }
}

// A kind that gains a nested block must be listed here, or neither the statement checks nor the
// label collection will enter it. Declarations do not depend on this list: declarations_of has its
// own cases.
std::vector<StmtBlock> nested_blocks(const ModuleCode& code, const Stmt& s) {
  switch (s.kind) {
    case StmtKind::WithSheet:
    case StmtKind::ForNext:
    case StmtKind::ForEach:
    case StmtKind::DoLoop:
    case StmtKind::With:
      return {s.body()};
    case StmtKind::If:  // the ElseIf clauses are Ifs of their own, each with its block
      return {s.then_block(), s.else_ifs(), s.else_block()};
    case StmtKind::SelectCase: {
      std::vector<StmtBlock> blocks;
      for (const CaseArm& arm : code.stmts().arms(s.arms())) blocks.push_back(arm.body);
      // The Case Else block comes last, after the arms in their stored order.
      blocks.push_back(s.else_block());
      return blocks;
    }
    default:
      return {};
  }
}

// Recurses together with declarations_of, which calls back here for each nested block. Since `out`
// is not cleared, the checker can put parameter names in the same set first.
void collect_body_declarations(const ModuleCode& code, StmtBlock body, TextSet& out) {
  for (const StmtEntry& entry : code.block(body)) declarations_of(code, entry.stmt, out);
}

// Runs over the whole body before any statement is checked, so a GoTo finds a label that stands
// further down or inside another block.
void collect_label_names(const ModuleCode& code, StmtBlock body, TextSet& out) {
  for (const StmtEntry& entry : code.block(body)) {
    if (entry.stmt.kind == StmtKind::Label) out.insert(std::string(code.text(entry.stmt.name())));
    for (StmtBlock nested : nested_blocks(code, entry.stmt)) collect_label_names(code, nested, out);
  }
}

}  // namespace vorpane
