#include "formula/formula_ast.h"

#include "types/address.h"
#include "types/coercion.h"

#include <fmt/format.h>

namespace vorpane {
namespace {

constexpr char kMsgTreeTooLarge[] = "Formula AST is too large (maximum is {} nodes)";
constexpr char kMsgTreeTooDeep[] = "Formula AST exceeds the maximum depth of {}";

struct TreeCheck {
  uint32_t nodes = 0;

  Result<void> visit(const FormulaExpr& e, uint32_t depth) {
    if (nodes >= kFormulaMaxTreeNodes) return fail(fmt::format(kMsgTreeTooLarge, kFormulaMaxTreeNodes));
    ++nodes;
    if (depth > kFormulaMaxTreeDepth) return fail(fmt::format(kMsgTreeTooDeep, kFormulaMaxTreeDepth));
    for (const FormulaExpr& child : e.children()) {
      if (auto r = visit(child, depth + 1); !r) return r;
    }
    return {};
  }
};

std::string corner_text(uint32_t col, uint32_t row, bool col_abs, bool row_abs) {
  return fmt::format("{}{}{}{}", col_abs ? "$" : "", column_letters(col), row_abs ? "$" : "", row);
}

void append_debug(std::string& out, const FormulaExpr& e) {
  const auto sheet = [&] {
    if (e.sheet() != nullptr) out += e.sheet()->text + "!";
  };
  switch (e.kind()) {
    case FormulaExprKind::Number:
      out += fmt::format("Number({})", float_text(e.number_value()));
      return;
    case FormulaExprKind::Text:
      out += fmt::format("Text(\"{}\")", e.text());
      return;
    case FormulaExprKind::Boolean:
      out += e.boolean_value() ? "Boolean(TRUE)" : "Boolean(FALSE)";
      return;
    case FormulaExprKind::Missing:
      out += "Missing";
      return;
    case FormulaExprKind::CellRef:
      out += "CellRef(";
      sheet();
      out += corner_text(e.col(), e.row(), e.col_absolute(), e.row_absolute()) + ")";
      return;
    case FormulaExprKind::Range:
      out += "Range(";
      sheet();
      out += corner_text(e.col1(), e.row1(), e.col1_absolute(), e.row1_absolute()) + ":" +
             corner_text(e.col2(), e.row2(), e.col2_absolute(), e.row2_absolute()) + ")";
      return;
    case FormulaExprKind::Binary:
      out += fmt::format("Binary({}, ", formula_binary_op_text(e.op()));
      append_debug(out, e.left());
      out += ", ";
      append_debug(out, e.right());
      out += ")";
      return;
    case FormulaExprKind::Negate:
      out += "Negate(";
      append_debug(out, e.operand());
      out += ")";
      return;
    case FormulaExprKind::Call:
    case FormulaExprKind::LambdaCall: {
      if (e.is(FormulaExprKind::Call)) {
        out += "Call(" + e.name();
      } else {
        out += "LambdaCall(";
        append_debug(out, e.callee());
      }
      out += "; ";
      bool first = true;
      for (const FormulaExpr& a : e.args()) {
        if (!first) out += ", ";
        first = false;
        append_debug(out, a);
      }
      out += ")";
      return;
    }
  }
}

}  // namespace

std::string_view formula_binary_op_text(FormulaBinaryOp op) {
  static constexpr std::string_view kTexts[] = {"+", "-", "*", "/", "=", "<>", "<", "<=", ">", ">=", "&"};
  return kTexts[static_cast<size_t>(op)];
}

FormulaExpr::FormulaExpr(const FormulaExpr& other)
    : kind_(other.kind_),
      op_(other.op_),
      flags_(other.flags_),
      col1_(other.col1_),
      row1_(other.row1_),
      col2_(other.col2_),
      row2_(other.row2_),
      number_(other.number_),
      text_(other.text_),
      sheet_(other.sheet_ ? std::make_unique<SheetPrefix>(*other.sheet_) : nullptr),
      children_(other.children_) {}

FormulaExpr& FormulaExpr::operator=(const FormulaExpr& other) {
  if (this != &other) *this = FormulaExpr(other);
  return *this;
}

FormulaExpr& FormulaExpr::operator=(FormulaExpr&& other) noexcept = default;

void FormulaExpr::release_children() {
  // Default member destruction recurses one level per generation; it is only allowed where no
  // child has children of its own. Deeper trees are taken apart through an explicit stack.
  bool deep = false;
  for (const FormulaExpr& child : children_) {
    if (!child.children_.empty()) {
      deep = true;
      break;
    }
  }
  if (!deep) return;
  std::vector<FormulaExpr> pending = std::move(children_);
  while (!pending.empty()) {
    FormulaExpr node = std::move(pending.back());
    pending.pop_back();
    for (FormulaExpr& child : node.children_) {
      if (!child.children_.empty()) pending.push_back(std::move(child));
    }
    // node now holds only leaves and moved-from nodes: its destruction is shallow.
  }
}

FormulaExpr FormulaExpr::number(double v) {
  FormulaExpr e;
  e.kind_ = FormulaExprKind::Number;
  e.number_ = v;
  return e;
}

FormulaExpr FormulaExpr::text_literal(std::string text) {
  FormulaExpr e;
  e.kind_ = FormulaExprKind::Text;
  e.text_ = std::move(text);
  return e;
}

FormulaExpr FormulaExpr::boolean(bool v) {
  FormulaExpr e;
  e.kind_ = FormulaExprKind::Boolean;
  e.flags_ = v ? kBoolean : 0;
  return e;
}

FormulaExpr FormulaExpr::missing() { return FormulaExpr(); }

FormulaExpr FormulaExpr::cell_ref(std::optional<SheetPrefix> sheet, uint32_t col, uint32_t row, bool col_absolute,
                                  bool row_absolute) {
  FormulaExpr e;
  e.kind_ = FormulaExprKind::CellRef;
  if (sheet) e.sheet_ = std::make_unique<SheetPrefix>(std::move(*sheet));
  e.col1_ = col;
  e.row1_ = row;
  e.flags_ = static_cast<uint8_t>((col_absolute ? kCol1Abs : 0) | (row_absolute ? kRow1Abs : 0));
  return e;
}

FormulaExpr FormulaExpr::range(std::optional<SheetPrefix> sheet, uint32_t col1, uint32_t row1, uint32_t col2,
                               uint32_t row2, bool col1_absolute, bool row1_absolute, bool col2_absolute,
                               bool row2_absolute) {
  FormulaExpr e;
  e.kind_ = FormulaExprKind::Range;
  if (sheet) e.sheet_ = std::make_unique<SheetPrefix>(std::move(*sheet));
  e.col1_ = col1;
  e.row1_ = row1;
  e.col2_ = col2;
  e.row2_ = row2;
  e.flags_ = static_cast<uint8_t>((col1_absolute ? kCol1Abs : 0) | (row1_absolute ? kRow1Abs : 0) |
                                  (col2_absolute ? kCol2Abs : 0) | (row2_absolute ? kRow2Abs : 0));
  return e;
}

FormulaExpr FormulaExpr::binary(FormulaBinaryOp op, FormulaExpr&& left, FormulaExpr&& right) {
  FormulaExpr e;
  e.kind_ = FormulaExprKind::Binary;
  e.op_ = op;
  e.children_.reserve(2);
  e.children_.push_back(std::move(left));
  e.children_.push_back(std::move(right));
  return e;
}

FormulaExpr FormulaExpr::negate(FormulaExpr&& operand) {
  FormulaExpr e;
  e.kind_ = FormulaExprKind::Negate;
  e.children_.push_back(std::move(operand));
  return e;
}

FormulaExpr FormulaExpr::call(std::string name, std::vector<FormulaExpr> args) {
  FormulaExpr e;
  e.kind_ = FormulaExprKind::Call;
  e.text_ = std::move(name);
  e.children_ = std::move(args);
  return e;
}

FormulaExpr FormulaExpr::lambda_call(FormulaExpr callee, std::vector<FormulaExpr> args) {
  FormulaExpr e;
  e.kind_ = FormulaExprKind::LambdaCall;
  e.children_.reserve(args.size() + 1);
  e.children_.push_back(std::move(callee));
  for (FormulaExpr& a : args) e.children_.push_back(std::move(a));
  return e;
}

bool operator==(const FormulaExpr& a, const FormulaExpr& b) {
  if (a.kind_ != b.kind_ || a.op_ != b.op_ || a.flags_ != b.flags_ || a.col1_ != b.col1_ || a.row1_ != b.row1_ ||
      a.col2_ != b.col2_ || a.row2_ != b.row2_ || a.text_ != b.text_ || a.children_ != b.children_) {
    return false;
  }
  if (a.kind_ == FormulaExprKind::Number && !(a.number_ == b.number_)) return false;
  if ((a.sheet_ == nullptr) != (b.sheet_ == nullptr)) return false;
  return a.sheet_ == nullptr || *a.sheet_ == *b.sheet_;
}

std::string formula_expr_debug_text(const FormulaExpr& e) {
  std::string out;
  append_debug(out, e);
  return out;
}

Result<void> check_formula_tree(const FormulaExpr& root) { return TreeCheck{}.visit(root, 0); }

}  // namespace vorpane
