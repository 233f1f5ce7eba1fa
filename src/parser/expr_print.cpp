/*
 * Turns a parsed expression or object tree into one line of text that shows its structure. Two
 * functions each build a short-lived Printer, start it at the root id and take the finished
 * string. Inside, expr() and object() walk the pool's nodes depth first and append to a shared
 * buffer; they call each other, because expressions can hold object chains and objects can hold
 * index or argument expressions. A node comes out mostly as its kind name with its fields in
 * parentheses, and a missing child or name as "-".
 */
#include "parser/expr_print.h"

#include "types/coercion.h"
#include "types/text_quote.h"

namespace vorpane {

namespace {

// Holds the pool by reference, so a Printer must not outlive it. The recursion goes one level
// deeper for each level of the tree.
class Printer {
 public:
  explicit Printer(const ExprPool& pool) : pool_(pool) {}

  void expr(ExprId id) {
    if (id == kNoExpr) {
      out_ += '-';
      return;
    }
    const ExprNode& n = pool_.expr(id);
    // The kinds in this first switch write their complete text and return. The others break out to
    // get the kind name and a field list from the second switch.
    switch (n.kind) {
      case ExprKind::IntLiteral:
        // Only the value is written, not the literal's suffix, so two literals that differ only in
        // suffix print alike.
        out_ += std::to_string(n.int_value());
        return;
      case ExprKind::FloatLiteral:
        out_ += float_debug_text(n.float_value());
        return;
      case ExprKind::StrLiteral:
        quoted(n.text());
        return;
      case ExprKind::DateLiteral:
        // The date shows as its stored number between # marks, not as a calendar date.
        out_ += '#';
        out_ += float_debug_text(n.float_value());
        out_ += '#';
        return;
      case ExprKind::BoolLiteral:
        out_ += n.bool_value() ? "True" : "False";
        return;
      case ExprKind::Name:
        bare(n.name());
        return;
      case ExprKind::NamedArg:
        bare(n.name());
        out_ += ":=";
        expr(n.value());
        return;
      case ExprKind::Binary:
        // Operator first, so nesting shows the precedence: 1 + 2 * 3 gives the add operator's name
        // with (1, ...), where the second operand is the multiply operator's name with (2, 3).
        out_ += binary_op_name(n.op);
        out_ += '(';
        expr(n.lhs());
        out_ += ", ";
        expr(n.rhs());
        out_ += ')';
        return;
      default:
        break;
    }
    out_ += expr_kind_name(n.kind);
    // A case that calls open() must leave by break, since the closing parenthesis is added after
    // the switch; returning early would leave it unbalanced.
    switch (n.kind) {
      case ExprKind::Neg:
      case ExprKind::Not:
        open();
        expr(n.operand());
        break;
      case ExprKind::CellsRead:
        open();
        expr(n.row());
        sep();
        expr(n.col());
        break;
      case ExprKind::Call:
        open();
        bare(n.name());
        sep();
        expr_list(n.args());
        break;
      case ExprKind::RangeRead:
        open();
        quoted(n.address());
        break;
      case ExprKind::RangeOffsetRead:
        open();
        expr(n.row_offset());
        sep();
        expr(n.col_offset());
        sep();
        quoted(n.address());
        break;
      case ExprKind::CellsFind:
        open();
        expr_list(n.find_args());
        sep();
        flag(n.want_row());
        break;
      case ExprKind::SheetCellsRead:
        open();
        expr(n.sheet());
        sep();
        expr(n.row());
        sep();
        expr(n.col());
        break;
      case ExprKind::SheetRangeRead:
        open();
        expr(n.sheet());
        sep();
        quoted(n.address());
        break;
      case ExprKind::WorkbookSheetRef:
        open();
        expr(n.workbook());
        sep();
        expr(n.sheet());
        break;
      case ExprKind::CellsEnd:
        open();
        expr(n.row());
        sep();
        expr(n.col());
        sep();
        out_ += std::to_string(n.direction);
        sep();
        flag(n.want_column());
        break;
      case ExprKind::WorksheetVar:
        open();
        bare(n.name());
        break;
      case ExprKind::IsNothing:
        open();
        // The parser keeps a plain variable as a name and anything else as an operand node, so x
        // Is Nothing prints x through bare() and F(x) Is Nothing prints the operand's subtree.
        if (n.operand() != kNoExpr) {
          expr(n.operand());
        } else {
          bare(n.name());
        }
        break;
      case ExprKind::MemberRead:
        open();
        // The index comes before the object: d.Item(1) prints (1, d).
        expr(n.index());
        sep();
        bare(n.object());
        break;
      case ExprKind::MethodCall:
        open();
        bare(n.object());
        sep();
        bare(n.method());
        sep();
        expr_list(n.args());
        break;
      case ExprKind::WithMember:
        open();
        text_list(n.members());
        break;
      case ExprKind::PropertyRead:
        open();
        bare(n.object());
        sep();
        bare(n.member());
        break;
      case ExprKind::MemberChain:
        open();
        bare(n.root());
        sep();
        text_list(n.members());
        break;
      case ExprKind::IndexedField:
        open();
        bare(n.name());
        sep();
        expr_list(n.subscripts());
        sep();
        bare(n.field());
        break;
      case ExprKind::Index:
        open();
        // For d.Items()(1) the base is the MethodCall node, printed in full, and the subscripts
        // are the list holding 1.
        expr(n.base());
        sep();
        expr_list(n.subscripts());
        break;
      case ExprKind::ObjectMember:
        open();
        object(n.object_member());
        break;
      default:
        return;  // kinds without fields
    }
    out_ += ')';
  }

  void object(ObjectId id) {
    if (id == kNoObject) {
      out_ += '-';
      return;
    }
    const ObjectNode& n = pool_.object(id);
    out_ += object_expr_kind_name(n.kind);
    switch (n.kind) {
      case ObjectExprKind::NewClass:
        open();
        bare(n.class_name());
        break;
      case ObjectExprKind::Item:
        open();
        bare(n.object());
        sep();
        expr(n.index());
        break;
      case ObjectExprKind::Call:
        open();
        bare(n.name());
        sep();
        expr_list(n.args());
        break;
      case ObjectExprKind::Range:
        open();
        quoted(n.address());
        break;
      case ObjectExprKind::Variable:
        open();
        bare(n.name());
        break;
      case ObjectExprKind::Member:
        open();
        bare(n.member());
        sep();
        bare(n.object());
        // The base is left out when there is none, rather than shown as "-", so this form has two
        // or three parts.
        if (n.base() != kNoObject) {
          sep();
          object(n.base());
        }
        break;
      case ObjectExprKind::MethodCall:
        open();
        // The order differs from the expression kind of the same name, which puts the object
        // before the method.
        bare(n.method());
        sep();
        expr_list(n.args());
        sep();
        bare(n.object());
        if (n.base() != kNoObject) {
          sep();
          object(n.base());
        }
        break;
      case ObjectExprKind::Union: {
        open();
        append_bracketed(out_, pool_.objects(n.parts()), [&](ObjectId part) { object(part); });
        break;
      }
      case ObjectExprKind::Areas:
        open();
        object(n.base());
        sep();
        expr(n.index());
        break;
      case ObjectExprKind::SpecialCells:
        open();
        object(n.base());
        sep();
        expr(n.cell_type());
        sep();
        expr(n.value());
        break;
      // A kind with no case here prints as its bare name, so a new kind with fields needs its own
      // case or they vanish from the text.
      default:
        return;
    }
    out_ += ')';
  }

  // Moves the buffer out, so call it once, after the walk is done.
  std::string take() { return std::move(out_); }

 private:
  void open() { out_ += '('; }
  void sep() { out_ += ", "; }
  void flag(bool v) { out_ += v ? "true" : "false"; }
  void bare(TextRef t) {
    if (t.absent()) {
      out_ += '-';
    } else {
      out_ += pool_.text(t);
    }
  }
  // Makes no check for an absent text, unlike bare(); a field that may be missing belongs there.
  void quoted(TextRef t) { out_ += debug_quote(pool_.text(t)); }
  void expr_list(IdRange r) {
    append_bracketed(out_, pool_.exprs(r), [&](ExprId id) { expr(id); });
  }
  void text_list(IdRange r) {
    append_bracketed(out_, pool_.texts(r), [&](TextRef t) { bare(t); });
  }

  const ExprPool& pool_;
  std::string out_;
};

}  // namespace

std::string expr_text(const ExprPool& pool, ExprId id) {
  Printer p(pool);
  p.expr(id);
  return p.take();
}

std::string object_expr_text(const ExprPool& pool, ObjectId id) {
  Printer p(pool);
  p.object(id);
  return p.take();
}

}  // namespace vorpane
